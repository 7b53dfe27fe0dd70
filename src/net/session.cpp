// The lockstep session: hello, set-up and start, then ticks that run when both inputs are in.
#include "net/net_local.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

/*
 * Before the start: both sides send a hello (protocol version and proof
 * digest) as soon as the link is up and refuse a peer whose hello differs.
 * The host then sends the set-up and NET_PINGS pings, one every 20 ms;
 * once the joiner says its match is built and the pings are answered (or
 * a second has passed since the last one), the host picks the input delay
 * from the slowest round trip, sends the start and begins half a round
 * trip later, when the start is about to arrive.  The joiner begins when
 * the start arrives, or the host's first input packet if the start is
 * late.
 *
 * In play the local input of tick n + delay is taken when tick n is first
 * tried, and sent at once with every byte the peer has not acknowledged.
 * The peer's bytes wait in a ring of NET_RING ticks, each with the number
 * of the peer's events the packet that brought it said were sent: a tick
 * runs when its byte is in and those events are held too.  Events take
 * effect at their tick on both machines: a pause stops the ticks before
 * it until either player ends it, speed changes are applied in the order
 * (tick, host first, number) just before their tick runs, a quit ends the
 * match before the lowest quit tick, whatever pause stands.  Packets keep
 * going out (with every tick, after a period and a half without one,
 * four times a second while paused or won) even when there is nothing
 * new, so acknowledgements flow and silence means a fault.
 */

#define PING_INTERVAL_US 20000
#define PING_PATIENCE_US 1000000
#define QUIET_PERIOD_US 250000
#define NO_ECHO 0xffff

static int64_t period_us(int rate)
{
    return 1000000 / rate;
}

static void fail(net_session *s, const char *format, ...) __attribute__((format(printf, 2, 3)));

static void fail(net_session *s, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    s->failure = text;
    s->phase = NET_PHASE_FAILED;
    if (s->link.close)
        s->link.close(s->link.context);
}

static void send_packet(net_session *s, const net_packet &p)
{
    uint8_t buffer[NET_MAX_DATAGRAM];
    size_t n = net_encode(p, buffer, sizeof buffer);
    if (n == 0)
        return;
    if (s->link.send(s->link.context, net_channel_of(p.kind), buffer, n)) {
        s->stats.bytes_sent += n;
        s->stats.packets_sent++;
    }
    s->last_sent = s->now;
}

static void send_event(net_session *s, int event, uint32_t tick, int32_t value)
{
    net_packet p;
    p.kind = NET_EVENT;
    p.event_number = s->events_sent++;
    p.event = (uint8_t)event;
    p.tick = tick;
    p.value = value;
    send_packet(s, p);
}

static uint16_t stamp_ms(int64_t now)
{
    return (uint16_t)(now / 1000);
}

static void send_inputs(net_session *s)
{
    net_packet p;
    p.kind = NET_INPUTS;
    p.delay = (uint8_t)s->delay;
    uint32_t first = s->peer_ack < s->local_count ? s->peer_ack : s->local_count;
    uint32_t count = s->local_count - first;
    if (count > NET_MAX_INPUTS)
        count = NET_MAX_INPUTS;
    p.first_tick = first;
    p.count = (uint8_t)count;
    for (uint32_t i = 0; i < count; i++)
        p.inputs[i] = s->local_inputs[(first + i) % NET_RING];
    p.ack = s->remote_count;
    p.events_sent = s->events_sent;
    p.events_received = s->events_received;
    p.digest_tick = s->last_digest_tick;
    p.digest = s->last_digest;
    p.stamp = stamp_ms(s->now);
    p.echo = s->peer_stamp;
    int64_t age = s->peer_stamp_heard < 0 ? -1 : (s->now - s->peer_stamp_heard) / 1000;
    p.echo_age = age < 0 ? NO_ECHO : (uint16_t)(age < NO_ECHO - 1 ? age : NO_ECHO - 1);
    send_packet(s, p);
}

void net_start(net_session *s, int role, const net_link &link, uint64_t proof, int64_t now)
{
    *s = net_session();
    s->role = role;
    s->link = link;
    s->proof = proof;
    s->now = now;
    s->last_heard = now;
    s->last_sent = now;
}

void net_offer_setup(net_session *s, const uint8_t *setup, size_t size)
{
    s->setup_out.assign(setup, setup + size);
}

const std::vector<uint8_t> *net_setup(const net_session *s)
{
    return s->setup_received ? &s->setup_in : nullptr;
}

void net_set_ready(net_session *s, int64_t now)
{
    s->now = now;
    s->local_ready = true;
    if (s->role == NET_JOINER && s->phase == NET_PHASE_SETUP) {
        net_packet p;
        p.kind = NET_READY;
        send_packet(s, p);
        s->phase = NET_PHASE_STARTING;
    }
}

static void begin_play(net_session *s, int delay, int64_t start)
{
    s->delay = delay;
    s->phase = NET_PHASE_PLAYING;
    s->next_due = start;
    // The first `delay` ticks of both players are idle: nobody has pressed anything for them.
    s->local_count = (uint32_t)delay;
    s->remote_count = (uint32_t)delay;
    s->peer_ack = (uint32_t)delay;
}

/* Digests. */

static void desync(net_session *s, uint32_t tick)
{
    if (s->phase != NET_PHASE_PLAYING)
        return;
    s->phase = NET_PHASE_OVER;
    s->end = NET_END_DESYNC;
    s->end_detail = tick;
    s->over_since = s->now;
    send_event(s, NET_EVENT_DESYNC, tick, 0);
}

static void compare_digests(net_session *s, uint32_t tick)
{
    const net_digest_entry &own = s->own_digests[(tick / NET_DIGEST_TICKS) % NET_DIGESTS];
    const net_digest_entry &peer = s->peer_digests[(tick / NET_DIGEST_TICKS) % NET_DIGESTS];
    if (own.tick == tick && peer.tick == tick && own.digest != peer.digest)
        desync(s, tick);
}

void net_note_digest(net_session *s, uint32_t tick, uint64_t digest)
{
    if (tick == 0 || tick % NET_DIGEST_TICKS != 0)
        return;
    net_digest_entry &own = s->own_digests[(tick / NET_DIGEST_TICKS) % NET_DIGESTS];
    own.tick = tick;
    own.digest = digest;
    s->last_digest_tick = tick;
    s->last_digest = digest;
    if (!s->alone)
        compare_digests(s, tick);
}

bool net_wants_digest(const net_session *s)
{
    return s->next_tick > 0 && s->next_tick % NET_DIGEST_TICKS == 0;
}

/* Events. */

static void add_event(net_session *s, int side, uint32_t number, uint8_t event, uint32_t tick,
                      int32_t value)
{
    if (s->event_count == NET_MAX_EVENTS) {
        // Only a peer that floods the match with events gets here.
        s->stats.packets_dropped++;
        return;
    }
    net_event_entry &e = s->events[s->event_count++];
    e.side = side;
    e.number = number;
    e.event = event;
    e.tick = tick;
    e.value = value;
}

static void remove_event(net_session *s, int i)
{
    s->events[i] = s->events[--s->event_count];
}

// The tick of the first pause still standing at or before TICK; UINT32_MAX for none.
static uint32_t pause_at(const net_session *s, uint32_t tick)
{
    uint32_t first = UINT32_MAX;
    for (int i = 0; i < s->event_count; i++) {
        const net_event_entry &e = s->events[i];
        if (e.event == NET_EVENT_PAUSE && e.tick <= tick && e.tick < first)
            first = e.tick;
    }
    return first;
}

// A pause that stands anywhere (reached or not): the one the Pause key ends.
static uint32_t first_pause(const net_session *s)
{
    return pause_at(s, UINT32_MAX - 1);
}

static void end_pause(net_session *s, uint32_t tick)
{
    for (int i = s->event_count - 1; i >= 0; i--)
        if (s->events[i].event == NET_EVENT_PAUSE && s->events[i].tick == tick)
            remove_event(s, i);
}

static bool event_before(const net_event_entry &a, const net_event_entry &b)
{
    if (a.tick != b.tick)
        return a.tick < b.tick;
    if (a.side != b.side)
        return a.side < b.side;
    return a.number < b.number;
}

// Applies the speed changes due at or before the tick about to run, in their fixed order.
static void apply_events(net_session *s)
{
    for (;;) {
        int first = -1;
        for (int i = 0; i < s->event_count; i++) {
            const net_event_entry &e = s->events[i];
            if (e.tick > s->next_tick || (e.event != NET_EVENT_SPEED && e.event != NET_EVENT_NORMAL_SPEED))
                continue;
            if (first < 0 || event_before(e, s->events[first]))
                first = i;
        }
        if (first < 0)
            return;
        const net_event_entry &e = s->events[first];
        int rate = e.event == NET_EVENT_NORMAL_SPEED ? NET_NORMAL_RATE : s->rate + e.value;
        s->rate = rate < NET_MIN_RATE ? NET_MIN_RATE : rate > NET_MAX_RATE ? NET_MAX_RATE : rate;
        remove_event(s, first);
    }
}

static void quit_at(net_session *s, uint32_t tick)
{
    if (tick < s->end_tick)
        s->end_tick = tick;
}

static void local_event(net_session *s, int event, int32_t value)
{
    if (s->phase != NET_PHASE_PLAYING)
        return;
    // Alone, an event acts on the next tick; else on the first the peer has no input of.
    uint32_t tick = s->alone ? s->next_tick : s->local_count;
    uint32_t number = s->events_sent;
    if (!s->alone)
        send_event(s, event, tick, value);
    add_event(s, s->role, number, (uint8_t)event, tick, value);
}

void net_toggle_pause(net_session *s)
{
    if (s->phase != NET_PHASE_PLAYING || s->won)
        return;
    uint32_t standing = first_pause(s);
    if (standing == UINT32_MAX) {
        local_event(s, NET_EVENT_PAUSE, 0);
        return;
    }
    end_pause(s, standing);
    if (!s->alone)
        send_event(s, NET_EVENT_RESUME, standing, 0);
}

void net_speed(net_session *s, int step)
{
    if (!s->won)
        local_event(s, NET_EVENT_SPEED, step < 0 ? -1 : 1);
}

void net_normal_speed(net_session *s)
{
    if (!s->won)
        local_event(s, NET_EVENT_NORMAL_SPEED, 0);
}

static void finish(net_session *s, int end)
{
    s->phase = NET_PHASE_OVER;
    s->end = end;
    s->over_since = s->now;
}

void net_quit(net_session *s)
{
    if (s->phase != NET_PHASE_PLAYING)
        return;
    s->quit_local = true;
    if (s->alone || s->won) {
        // Nobody waits for the ticks up to the first without local input.
        if (!s->alone)
            send_event(s, NET_EVENT_QUIT, s->local_count, 0);
        quit_at(s, s->next_tick);
        s->local_quit_tick = s->next_tick;
        finish(s, NET_END_QUIT_LOCAL);
        return;
    }
    s->local_quit_tick = s->local_count;
    quit_at(s, s->local_count);
    send_event(s, NET_EVENT_QUIT, s->local_count, 0);
}

void net_match_won(net_session *s)
{
    if (s->phase != NET_PHASE_PLAYING || s->won)
        return;
    s->won = true;
    s->won_tick = s->next_tick;
    if (s->alone)
        return;
    send_event(s, NET_EVENT_WON, s->won_tick, 0);
    if (s->peer_won_tick != UINT32_MAX && s->peer_won_tick != s->won_tick)
        desync(s, s->won_tick < s->peer_won_tick ? s->won_tick : s->peer_won_tick);
}

void net_take_over(net_session *s)
{
    if (s->alone || s->phase != NET_PHASE_PLAYING)
        return;
    s->alone = true;
    s->peer_state = NET_PEER_GONE;
    s->link.close(s->link.context);
    // Its pauses and speed changes to come go with it (a quit of its still counts).
    for (int i = s->event_count - 1; i >= 0; i--)
        if (s->events[i].side != s->role)
            remove_event(s, i);
}

/* Receiving. */

static void handle_hello(net_session *s, const net_packet &p)
{
    if (s->phase != NET_PHASE_HELLO) {
        s->stats.packets_dropped++;
        return;
    }
    if (p.version != NET_PROTOCOL_VERSION) {
        fail(s, "The other program speaks version %u of the game's network protocol and this one "
                "version %u: the two are different builds of Quarrix, not a network fault.  Play "
                "with the same build on both machines.",
             p.version, NET_PROTOCOL_VERSION);
        return;
    }
    if (p.proof != s->proof) {
        fail(s, "The other program plays another game: its proof run ends with the world digest "
                "%016" PRIx64 " and this one's with %016" PRIx64 ", so the two are different builds "
                "of Quarrix, not a network fault.  Play with the same build on both machines.",
             p.proof, s->proof);
        return;
    }
    if (p.role == s->role) {
        fail(s, "The other program is a %s as well.", s->role == NET_HOST ? "host" : "joining player");
        return;
    }
    s->hello_ok = true;
    s->phase = NET_PHASE_SETUP;
}

static void handle_inputs(net_session *s, const net_packet &p)
{
    if (s->role == NET_JOINER && s->phase == NET_PHASE_STARTING)
        begin_play(s, p.delay, s->now);  // the start is late: the host's inputs say it began
    if ((s->phase != NET_PHASE_PLAYING && s->phase != NET_PHASE_OVER) || s->alone ||
        p.delay != s->delay || p.ack > s->local_count || p.events_received > s->events_sent) {
        s->stats.packets_dropped++;
        return;
    }
    if (p.ack > s->peer_ack)
        s->peer_ack = p.ack;
    if (p.events_received > s->peer_events_received)
        s->peer_events_received = p.events_received;
    for (uint32_t i = 0; i < p.count; i++) {
        uint32_t t = p.first_tick + i;
        if (t < s->remote_count)
            continue;
        if (t >= s->next_tick + NET_RING) {
            s->stats.packets_dropped++;
            break;
        }
        uint32_t slot = t % NET_RING;
        if (s->remote_slot_tick[slot] != t + 1) {
            s->remote_slot_tick[slot] = t + 1;
            s->remote_inputs[slot] = p.inputs[i];
            s->remote_need[slot] = p.events_sent;
        } else if (p.events_sent < s->remote_need[slot]) {
            s->remote_need[slot] = p.events_sent;
        }
    }
    while (s->remote_slot_tick[s->remote_count % NET_RING] == s->remote_count + 1)
        s->remote_count++;

    if (p.digest_tick != 0) {
        net_digest_entry &peer = s->peer_digests[(p.digest_tick / NET_DIGEST_TICKS) % NET_DIGESTS];
        if (peer.tick < p.digest_tick) {
            peer.tick = p.digest_tick;
            peer.digest = p.digest;
            compare_digests(s, p.digest_tick);
        }
    }

    s->peer_stamp = p.stamp;
    s->peer_stamp_heard = s->now;
    if (p.echo_age != NO_ECHO) {
        int sample = (uint16_t)(stamp_ms(s->now) - p.echo) - p.echo_age;
        if (sample >= 0 && sample < 60000)
            s->rtt_ms = s->rtt_ms ? (7 * s->rtt_ms + sample + 4) / 8 : sample;
    }
}

static void handle_event(net_session *s, const net_packet &p)
{
    if ((s->phase != NET_PHASE_PLAYING && s->phase != NET_PHASE_OVER) || s->alone) {
        s->stats.packets_dropped++;
        return;
    }
    if (p.event_number != s->events_received) {
        // The transport keeps the order: a gap is no peer of ours.
        s->stats.packets_dropped++;
        return;
    }
    s->events_received++;
    int peer = 1 - s->role;
    switch (p.event) {
    case NET_EVENT_PAUSE:
    case NET_EVENT_SPEED:
    case NET_EVENT_NORMAL_SPEED:
    case NET_EVENT_QUIT:
        // The peer names a tick it has no input of yet: never one already run here.
        if (p.tick < s->next_tick || p.tick >= s->next_tick + NET_RING) {
            if (!(p.event == NET_EVENT_QUIT && s->won)) {
                s->stats.packets_dropped++;
                break;
            }
        }
        if (p.event == NET_EVENT_QUIT) {
            s->peer_quit_tick = p.tick;
            quit_at(s, s->won ? s->next_tick : p.tick);
        } else {
            add_event(s, peer, p.event_number, p.event, p.tick, p.value);
        }
        break;
    case NET_EVENT_RESUME:
        end_pause(s, p.tick);
        break;
    case NET_EVENT_WON:
        s->peer_won_tick = p.tick;
        if ((s->won && s->won_tick != p.tick) || (!s->won && s->next_tick > p.tick))
            desync(s, p.tick);
        break;
    case NET_EVENT_DESYNC:
        if (s->phase == NET_PHASE_PLAYING) {
            finish(s, NET_END_DESYNC);
            s->end_detail = p.tick;
        }
        break;
    }
}

static void handle_pong(net_session *s, const net_packet &p)
{
    if (s->role != NET_HOST || p.ping_id >= (uint32_t)s->pings_sent) {
        s->stats.packets_dropped++;
        return;
    }
    if (s->ping_times[p.ping_id] < 0)
        return;  // a pong that came twice
    int sample = (int)((s->now - s->ping_times[p.ping_id]) / 1000);
    s->ping_times[p.ping_id] = -1;  // a duplicate counts once
    s->rtt_samples_ms[s->pongs++] = sample;
}

static void handle(net_session *s, int channel, const uint8_t *data, size_t size)
{
    net_packet p;
    if (!net_parse(data, size, channel, &p)) {
        s->stats.packets_dropped++;
        return;
    }
    s->stats.packets_received++;
    s->stats.bytes_received += size;
    s->last_heard = s->now;
    switch (p.kind) {
    case NET_HELLO:
        handle_hello(s, p);
        break;
    case NET_REFUSE:
        if (s->role == NET_JOINER && s->phase <= NET_PHASE_HELLO)
            fail(s, "The host's match is full: two players are in it already.");
        else
            s->stats.packets_dropped++;
        break;
    case NET_PING:
        if (s->role == NET_JOINER && s->phase >= NET_PHASE_SETUP && s->phase <= NET_PHASE_STARTING) {
            net_packet answer = p;
            answer.kind = NET_PONG;
            send_packet(s, answer);
        } else {
            s->stats.packets_dropped++;
        }
        break;
    case NET_PONG:
        handle_pong(s, p);
        break;
    case NET_SETUP:
        if (s->role == NET_JOINER && s->phase == NET_PHASE_SETUP && !s->setup_received) {
            s->setup_in.assign(p.setup, p.setup + p.setup_size);
            s->setup_received = true;
        } else {
            s->stats.packets_dropped++;
        }
        break;
    case NET_READY:
        if (s->role == NET_HOST && s->phase == NET_PHASE_SETUP)
            s->peer_ready = true;
        else
            s->stats.packets_dropped++;
        break;
    case NET_START:
        if (s->role == NET_JOINER && s->phase == NET_PHASE_STARTING)
            begin_play(s, p.delay, s->now);
        else if (!(s->role == NET_JOINER && s->phase >= NET_PHASE_PLAYING && p.delay == s->delay))
            s->stats.packets_dropped++;  // (a start after the first input packet is no fault)
        break;
    case NET_INPUTS:
        handle_inputs(s, p);
        break;
    case NET_EVENT:
        handle_event(s, p);
        break;
    }
}

/* Before the start: the host's pings and its start. */

static bool pings_done(const net_session *s)
{
    if (s->pongs == NET_PINGS)
        return true;
    return s->pings_sent == NET_PINGS && s->pongs > 0 && s->now - s->next_ping >= PING_PATIENCE_US;
}

static void host_before_start(net_session *s)
{
    if (!s->setup_sent && !s->setup_out.empty()) {
        // The one packet too large for the stack's buffer.
        std::vector<uint8_t> datagram(s->setup_out.size() + 1);
        net_packet p;
        p.kind = NET_SETUP;
        p.setup = s->setup_out.data();
        p.setup_size = s->setup_out.size();
        size_t n = net_encode(p, datagram.data(), datagram.size());
        if (n == 0) {
            fail(s, "The match's set-up is too large to send (%zu bytes, at most %ld).",
                 s->setup_out.size(), (long)NET_MAX_SETUP_BYTES);
            return;
        }
        if (s->link.send(s->link.context, NET_CHANNEL_EVENTS, datagram.data(), n)) {
            s->stats.bytes_sent += n;
            s->stats.packets_sent++;
        }
        s->setup_sent = true;
    }
    // The round trips are measured once both matches are built, while the
    // joiner does nothing but answer; pings that all went unanswered are
    // tried again.
    if (s->local_ready && s->peer_ready && s->now >= s->next_ping) {
        if (s->pings_sent < NET_PINGS) {
            net_packet p;
            p.kind = NET_PING;
            p.ping_id = (uint32_t)s->pings_sent;
            p.ping_stamp = (uint32_t)(s->now / 1000);
            s->ping_times[s->pings_sent++] = s->now;
            send_packet(s, p);
            s->next_ping = s->now + PING_INTERVAL_US;
        } else if (s->pongs == 0 && s->now - s->next_ping >= PING_PATIENCE_US) {
            s->pings_sent = 0;
        }
    }
    if (!s->local_ready || !s->peer_ready || !s->setup_sent || !pings_done(s))
        return;
    int slowest = 0, sum = 0;
    for (int i = 0; i < s->pongs; i++) {
        sum += s->rtt_samples_ms[i];
        if (s->rtt_samples_ms[i] > slowest)
            slowest = s->rtt_samples_ms[i];
    }
    int delay = net_choose_delay(slowest, NET_NORMAL_RATE);
    s->rtt_ms = sum / s->pongs;
    net_packet p;
    p.kind = NET_START;
    p.delay = (uint8_t)delay;
    send_packet(s, p);
    s->delay = delay;
    s->start_time = s->now + (int64_t)s->rtt_ms * 500;
    s->phase = NET_PHASE_STARTING;
}

int net_choose_delay(int rtt_ms, int rate)
{
    if (rtt_ms < 0)
        rtt_ms = 0;
    if (rate < NET_MIN_RATE)
        rate = NET_MIN_RATE;
    // One way, one period for a lost packet, and a few milliseconds of slack.
    int64_t need_us = (int64_t)rtt_ms * 500 + period_us(rate) + 5000;
    int64_t delay = (need_us + period_us(rate) - 1) / period_us(rate);
    return delay < 2 ? 2 : delay > NET_MAX_DELAY ? NET_MAX_DELAY : (int)delay;
}

/* In play. */

// How long the peer has sent nothing, as far as can be told here: since
// its last packet arrived, and the half round trip it was on its way.
int64_t net_silence_us(const net_session *s, int64_t now)
{
    return now - s->last_heard + (int64_t)s->rtt_ms * 500;
}

int net_peer_state(const net_session *s, int64_t now)
{
    if (s->alone)
        return NET_PEER_GONE;
    return net_silence_us(s, now) >= NET_SILENT_US ? NET_PEER_SILENT : NET_PEER_OK;
}

static bool over_and_acknowledged(const net_session *s)
{
    if (s->alone)
        return true;
    if (s->peer_events_received < s->events_sent)
        return false;
    // A desync needs only its event delivered; a quit also every input the peer runs.
    return s->end == NET_END_DESYNC || s->won || s->peer_ack >= s->next_tick;
}

void net_poll(net_session *s, int64_t now)
{
    s->now = now;
    if (s->phase == NET_PHASE_FAILED || s->phase == NET_PHASE_DONE)
        return;
    int state = s->link.state(s->link.context);
    if (s->phase == NET_PHASE_CONNECTING) {
        if (state == NET_LINK_DOWN) {
            fail(s, "No Quarrix host answered.");
            return;
        }
        if (state != NET_LINK_UP)
            return;
        s->phase = NET_PHASE_HELLO;
        s->last_heard = now;
    }
    if (!s->hello_sent) {
        // First of all, so that a peer refused for its hello still learns what this side is.
        net_packet p;
        p.kind = NET_HELLO;
        p.version = NET_PROTOCOL_VERSION;
        p.proof = s->proof;
        p.role = (uint8_t)s->role;
        send_packet(s, p);
        s->hello_sent = true;
    }
    if (!s->alone) {
        int channel;
        size_t size;
        const uint8_t *data;
        while (s->phase != NET_PHASE_FAILED &&
               (data = s->link.receive(s->link.context, &channel, &size)) != nullptr)
            handle(s, channel, data, size);
        state = s->link.state(s->link.context);
    }
    if (s->phase == NET_PHASE_FAILED)
        return;

    if (s->phase < NET_PHASE_PLAYING) {
        if (state == NET_LINK_DOWN) {
            fail(s, "The other program left before the match started.");
            return;
        }
        if (now - s->last_heard >= NET_SETUP_SILENT_US) {
            fail(s, "The other program stopped answering before the match started.");
            return;
        }
        if (s->role == NET_HOST && s->phase == NET_PHASE_SETUP)
            host_before_start(s);
        if (s->role == NET_HOST && s->phase == NET_PHASE_STARTING && now >= s->start_time)
            begin_play(s, s->delay, s->start_time);
        s->link.flush(s->link.context);
        return;
    }

    if (s->phase == NET_PHASE_PLAYING && !s->alone) {
        // A player who quit does not wait long for a silent peer's last inputs.
        int64_t patience = s->quit_local ? NET_SILENT_US : NET_TAKE_OVER_US;
        if (net_silence_us(s, now) >= patience)
            net_take_over(s);
        else if (s->won && s->end_tick != UINT32_MAX)
            finish(s, s->quit_local && s->local_quit_tick <= s->end_tick ? NET_END_QUIT_LOCAL
                                                                          : NET_END_QUIT_PEER);
    }
    if (s->phase == NET_PHASE_OVER) {
        if (over_and_acknowledged(s) || state == NET_LINK_DOWN ||
            now - s->over_since >= NET_LINGER_US) {
            s->phase = NET_PHASE_DONE;
            if (!s->alone)
                s->link.close(s->link.context);
            s->link.flush(s->link.context);
            return;
        }
    }
    if (!s->alone) {
        bool quiet = s->won || (s->phase == NET_PHASE_PLAYING && pause_at(s, s->next_tick) != UINT32_MAX);
        // In play a packet goes with every tick; this one only when a tick is late.
        int64_t interval = quiet ? QUIET_PERIOD_US : period_us(s->rate) * 3 / 2;
        if (now - s->last_sent >= interval) {
            send_inputs(s);
            s->stats.resends++;
        }
        s->link.flush(s->link.context);
    }
}

int net_next_tick(net_session *s, int64_t now, uint8_t local_input, uint8_t inputs[2])
{
    s->now = now;
    if (s->phase < NET_PHASE_PLAYING)
        return NET_TICK_NOT_DUE;
    if (s->phase != NET_PHASE_PLAYING || s->won)
        return NET_TICK_OVER;
    if (s->next_tick >= s->end_tick) {
        finish(s, s->quit_local && s->local_quit_tick <= s->end_tick ? NET_END_QUIT_LOCAL
                                                                     : NET_END_QUIT_PEER);
        return NET_TICK_OVER;
    }
    // Once a player has quit, the ticks up to the end run whatever pause stands.
    if (s->end_tick == UINT32_MAX && pause_at(s, s->next_tick) != UINT32_MAX) {
        s->was_paused = true;
        return NET_TICK_PAUSED;
    }
    if (s->was_paused) {
        // The ticks go on from the moment the pause ended, without catching up.
        s->was_paused = false;
        if (s->next_due < now)
            s->next_due = now;
    }
    if (now < s->next_due)
        return NET_TICK_NOT_DUE;

    if (s->local_count == s->next_tick + (uint32_t)s->delay && s->local_count < s->end_tick) {
        s->local_inputs[s->local_count % NET_RING] = local_input;
        s->local_count++;
        if (!s->alone) {
            // Out at once: the peer needs it within the delay.
            send_inputs(s);
            s->link.flush(s->link.context);
        }
    }

    uint32_t slot = s->next_tick % NET_RING;
    uint8_t remote;
    if (s->next_tick < s->remote_count && (s->alone || s->remote_need[slot] <= s->events_received)) {
        remote = s->remote_inputs[slot];
    } else if (s->alone) {
        remote = 0;
    } else {
        if (!s->waiting) {
            s->waiting = true;
            s->wait_start = s->next_due;
        }
        return NET_TICK_WAIT;
    }

    apply_events(s);
    if (s->waiting) {
        // A tick that waited moves the clock: the next one is a period after it.
        int64_t wait = now - s->wait_start;
        s->stats.ticks_waited++;
        s->stats.total_wait_us += wait;
        if (wait > s->stats.longest_wait_us)
            s->stats.longest_wait_us = wait;
        s->waiting = false;
        s->next_due = now + period_us(s->rate);
    } else {
        s->next_due += period_us(s->rate);
    }
    inputs[s->role] = s->local_inputs[slot];
    inputs[1 - s->role] = remote;
    return NET_TICK_RUN;
}

void net_tick_done(net_session *s, int64_t now)
{
    s->now = now;
    s->next_tick++;
    s->stats.ticks_run++;
}

int net_rate(const net_session *s)
{
    return s->rate;
}

bool net_paused(const net_session *s)
{
    return s->phase == NET_PHASE_PLAYING && !s->won && s->end_tick == UINT32_MAX &&
           pause_at(s, s->next_tick) != UINT32_MAX;
}

std::string net_end_text(const net_session *s)
{
    char text[512];
    const char *peer = s->role == NET_HOST ? "blue" : "red";
    switch (s->phase == NET_PHASE_FAILED ? -1 : s->end) {
    case -1:
        return s->failure;
    case NET_END_QUIT_PEER:
        snprintf(text, sizeof text, "The %s player left the match after tick %" PRIu32 ".", peer,
                 s->won ? s->won_tick : s->end_tick);
        return text;
    case NET_END_DESYNC:
        snprintf(text, sizeof text, "The two programs' worlds differed after tick %" PRIu32
                 " (a desync): the match stopped on both machines, and both keep their recordings.",
                 s->end_detail);
        return text;
    default:
        return "";
    }
}
