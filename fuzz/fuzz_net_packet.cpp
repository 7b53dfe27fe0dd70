// Fuzzer: datagrams from a stranger, through the packet reader and a joining player's session.
#include "net/net_local.h"

#include <cstdint>
#include <cstring>
#include <vector>

/*
 * Each input is a run of datagrams as the network hands them to a joining
 * player, each behind two bytes: the first holds the channel (bit 0) and
 * the milliseconds that pass before it arrives (bits 1 to 7), the second
 * its length.  Every datagram goes through net_parse first: one it reads
 * must be exactly the packet that writes those bytes.  Then the session
 * gets it, runs every tick that is due (a stand-in world folds the inputs
 * together) and must keep its own limits whatever came: its rings, its
 * delay and rate, its event list.  The corpus starts from a host's
 * opening (hello with the proof below, set-up, start) and a stretch of
 * play with pauses, speed changes, digests and a quit.  Twelve seconds of
 * silence end each input, so the silence rules run too.
 */

#define FUZZ_PROOF 0x5155415252495846ull  // "FXIRRAUQ"

namespace {

struct fuzz_link {
    std::vector<uint8_t> datagram;
    int channel = 0;
    bool waiting = false;  // a datagram is ready for the session
};

fuzz_link the_link;

int link_state(void *)
{
    return NET_LINK_UP;
}

bool link_send(void *, int, const uint8_t *, size_t)
{
    return true;
}

const uint8_t *link_receive(void *context, int *channel, size_t *size)
{
    fuzz_link *l = static_cast<fuzz_link *>(context);
    if (!l->waiting)
        return nullptr;
    l->waiting = false;
    *channel = l->channel;
    *size = l->datagram.size();
    return l->datagram.data();
}

void link_nothing(void *)
{
}

void check_reader(const std::vector<uint8_t> &bytes, int channel)
{
    net_packet p;
    if (!net_parse(bytes.data(), bytes.size(), channel, &p))
        return;
    if (p.kind == NET_SETUP) {
        if (p.setup != bytes.data() + 1 || p.setup_size != bytes.size() - 1)
            __builtin_trap();
        return;
    }
    if (p.kind == NET_HELLO && p.version != NET_PROTOCOL_VERSION)
        return;
    uint8_t out[NET_MAX_DATAGRAM];
    size_t n = net_encode(p, out, sizeof out);
    if (n != bytes.size() || memcmp(out, bytes.data(), n) != 0)
        __builtin_trap();
}

void check_session(const net_session &s)
{
    if (s.phase < NET_PHASE_CONNECTING || s.phase > NET_PHASE_FAILED)
        __builtin_trap();
    if (s.event_count < 0 || s.event_count > NET_MAX_EVENTS)
        __builtin_trap();
    if (s.rate < NET_MIN_RATE || s.rate > NET_MAX_RATE)
        __builtin_trap();
    if (s.phase < NET_PHASE_PLAYING || s.phase == NET_PHASE_FAILED)
        return;
    if (s.delay < 1 || s.delay > NET_MAX_DELAY)
        __builtin_trap();
    if (s.remote_count > s.next_tick + NET_RING)
        __builtin_trap();
    if (s.local_count > s.next_tick + (uint32_t)s.delay + 1)
        __builtin_trap();
    if (s.peer_ack > s.local_count || s.peer_events_received > s.events_sent)
        __builtin_trap();
}

// Runs the ticks that are due, as the game's loop does, holding forward and hold in turn.
void run_ticks(net_session *s, int64_t now, uint64_t *world)
{
    uint8_t in[2];
    for (int guard = 0; guard < 1000; guard++) {
        if (net_next_tick(s, now, s->next_tick % 2 ? 0x01 : 0x10, in) != NET_TICK_RUN)
            return;
        *world = (*world ^ (in[0] | in[1] << 8)) * 1099511628211ull;
        net_tick_done(s, now);
        if (net_wants_digest(s))
            net_note_digest(s, s->next_tick, *world);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    the_link = fuzz_link();
    net_link link;
    link.context = &the_link;
    link.state = link_state;
    link.send = link_send;
    link.receive = link_receive;
    link.flush = link_nothing;
    link.close = link_nothing;

    static net_session s;  // too large for the stack of a fuzzer's thread
    int64_t now = 0;
    uint64_t world = 1;
    net_start(&s, NET_JOINER, link, FUZZ_PROOF, now);
    size_t at = 0;
    while (at + 2 <= size) {
        int control = data[at], length = data[at + 1];
        at += 2;
        if ((size_t)length > size - at)
            length = (int)(size - at);
        the_link.datagram.assign(data + at, data + at + length);
        the_link.channel = control & 1;
        the_link.waiting = true;
        at += (size_t)length;
        check_reader(the_link.datagram, the_link.channel);

        now += (int64_t)(control >> 1) * 1000;
        net_poll(&s, now);
        if (!s.local_ready && net_setup(&s))
            net_set_ready(&s, now);
        run_ticks(&s, now, &world);
        check_session(s);
    }
    for (int second = 0; second < 12; second++) {
        now += 1000000;
        net_poll(&s, now);
        run_ticks(&s, now, &world);
        check_session(s);
    }
    return 0;
}
