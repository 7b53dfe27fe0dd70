// Online play: packets against strangers' datagrams, two lockstep sessions over a simulated network, ENet on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/game_local.h"
#include "match/match.h"
#include "lighting/lighting.h"
#include "main/main_local.h"
#include "net/net_local.h"
#include "system/system_local.h"
#include "support.h"

namespace {

/* Packets. */

std::vector<uint8_t> encode(const net_packet &p)
{
    // The buffer starts at the largest datagram size and is trimmed to the byte count net_encode
    // returns; a return of 0 leaves it empty, which the tests below treat as a failed encode.
    std::vector<uint8_t> out(NET_MAX_DATAGRAM);
    out.resize(net_encode(p, out.data(), out.size()));
    return out;
}

// One packet of each kind with every field set.
std::vector<net_packet> sample_packets()
{
    // Each kind starts again from net_packet(), so no field set for one kind is carried into the
    // next sample.
    std::vector<net_packet> all;
    net_packet p;
    p.kind = NET_HELLO;
    p.version = NET_PROTOCOL_VERSION;
    p.proof = 0x0123456789abcdefull;
    p.role = NET_JOINER;
    all.push_back(p);
    p = net_packet();
    p.kind = NET_REFUSE;
    p.refusal = NET_REFUSE_FULL;
    all.push_back(p);
    // PING and PONG carry the same two fields, so one loop builds both with identical values.
    for (int kind : {NET_PING, NET_PONG}) {
        p = net_packet();
        p.kind = kind;
        p.ping_id = 7;
        p.ping_stamp = 0xfedcba98u;
        all.push_back(p);
    }
    p = net_packet();
    p.kind = NET_READY;
    all.push_back(p);
    p = net_packet();
    p.kind = NET_START;
    p.delay = 4;
    all.push_back(p);
    p = net_packet();
    // Three inputs are counted and three are given; the last, INPUT_BITS, sets every bit a key may
    // set, the upper edge that the "input bit no key sets" case goes past.
    p.kind = NET_INPUTS;
    p.delay = 5;
    p.first_tick = 1000;
    p.count = 3;
    p.inputs[0] = CONTROL_FORWARD;
    p.inputs[1] = CONTROL_FIRE | INPUT_HOLD;
    p.inputs[2] = INPUT_BITS;
    // The ack sits just below first_tick, and digest_tick 990 is a tick the parser accepts for a
    // digest; a one-byte change that moves it between checks must be refused.
    p.ack = 998;
    p.events_sent = 2;
    p.events_received = 1;
    p.digest_tick = 990;
    p.digest = 0xdeadbeefcafef00dull;
    p.stamp = 65000;
    p.echo = 12;
    p.echo_age = 3;
    all.push_back(p);
    p = net_packet();
    p.kind = NET_EVENT;
    p.event_number = 3;
    p.event = NET_EVENT_SPEED;
    p.tick = 1005;
    // A speed step of -1; the bad-case table shows a step of 2 is refused.
    p.value = -1;
    all.push_back(p);
    return all;
}

// Comparing encode(q) with the original bytes, rather than field by field, makes any field the
// parser drops or misreads show up as a byte difference.
TEST(NetPackets, EveryKindReadsBackAsWrittenAndOnlyOnItsChannel)
{
    for (const net_packet &p : sample_packets()) {
        std::vector<uint8_t> bytes = encode(p);
        ASSERT_FALSE(bytes.empty()) << "kind " << p.kind;
        net_packet q;
        ASSERT_TRUE(net_parse(bytes.data(), bytes.size(), net_channel_of(p.kind), &q)) << "kind " << p.kind;
        EXPECT_EQ(encode(q), bytes) << "kind " << p.kind;
        // Channels are taken to be 0 and 1, so 1 - channel is always the other one.
        EXPECT_FALSE(net_parse(bytes.data(), bytes.size(), 1 - net_channel_of(p.kind), &q))
            << "kind " << p.kind << " on the other channel";
        // One byte short or one too many is no packet of the kind.
        EXPECT_FALSE(net_parse(bytes.data(), bytes.size() - 1, net_channel_of(p.kind), &q)) << "kind " << p.kind;
        // A trailing zero byte must also be refused: the length has to match the kind exactly.
        bytes.push_back(0);
        EXPECT_FALSE(net_parse(bytes.data(), bytes.size(), net_channel_of(p.kind), &q)) << "kind " << p.kind;
    }
    // The set-up is the datagram's rest, pointed at and not copied.
    const uint8_t setup[] = {NET_SETUP, 'Q', 'U', 'A'};
    // q.setup points into the setup array, so it stays valid only while that array lives; the size
    // of 3 is the 4 bytes minus the kind byte.
    net_packet q;
    ASSERT_TRUE(net_parse(setup, sizeof setup, NET_CHANNEL_EVENTS, &q));
    EXPECT_EQ(q.setup, setup + 1);
    EXPECT_EQ(q.setup_size, 3u);
}

// A datagram made from a good packet by one change.
struct bad_case {
    // Names the case in failure messages.
    const char *what;
    // Selects which sample packet is encoded before the change is applied.
    int kind;
    // Edits the encoded bytes in place; the offsets it uses are positions in the layout net_encode
    // writes, so any change to that layout must be mirrored here.
    std::function<void(std::vector<uint8_t> &)> change;
};

TEST(NetPackets, FieldsOutOfRangeAreRefused)
{
    const bad_case cases[] = {
        {"unknown kind", NET_READY, [](std::vector<uint8_t> &b) { b[0] = NET_KINDS; }},
        {"kind 0", NET_READY, [](std::vector<uint8_t> &b) { b[0] = 0; }},
        {"hello without its mark", NET_HELLO, [](std::vector<uint8_t> &b) { b[2] = 'x'; }},
        {"hello of a third role", NET_HELLO, [](std::vector<uint8_t> &b) { b[15] = 2; }},
        {"refusal of no known reason", NET_REFUSE, [](std::vector<uint8_t> &b) { b[1] = NET_REFUSE_KINDS; }},
        {"start with delay 0", NET_START, [](std::vector<uint8_t> &b) { b[1] = 0; }},
        {"start with a delay too long", NET_START, [](std::vector<uint8_t> &b) { b[1] = NET_MAX_DELAY + 1; }},
        {"inputs with delay 0", NET_INPUTS, [](std::vector<uint8_t> &b) { b[1] = 0; }},
        {"inputs counting more bytes than they hold", NET_INPUTS, [](std::vector<uint8_t> &b) { b[6]++; }},
        {"inputs counting fewer", NET_INPUTS, [](std::vector<uint8_t> &b) { b[6]--; }},
        {"an input bit no key sets", NET_INPUTS, [](std::vector<uint8_t> &b) { b[37] = 0x20; }},
        {"a tick near the end of the numbers", NET_INPUTS, [](std::vector<uint8_t> &b) { b[5] = 0xff; }},
        {"a digest between two checks", NET_INPUTS, [](std::vector<uint8_t> &b) { b[19]++; }},
        {"an event of no known kind", NET_EVENT, [](std::vector<uint8_t> &b) { b[5] = NET_EVENT_KINDS; }},
        {"a speed step of 2", NET_EVENT, [](std::vector<uint8_t> &b) { b[10] = 2; }},
        {"a pause with a value", NET_EVENT,
         [](std::vector<uint8_t> &b) {
             // Turns the speed event into a pause and gives it a nonzero value byte, which a pause
             // must not carry.
             b[5] = NET_EVENT_PAUSE;
             b[10] = 0xff;
         }},
    };
    // Each kind appears once in the samples, so the search below finds exactly one packet for each
    // case.
    std::vector<net_packet> samples = sample_packets();
    for (const bad_case &c : cases) {
        std::vector<uint8_t> bytes;
        for (const net_packet &p : samples)
            if (p.kind == c.kind)
                bytes = encode(p);
        // Guards against a case naming a kind that has no sample, which would otherwise index an
        // empty vector.
        ASSERT_FALSE(bytes.empty()) << c.what;
        c.change(bytes);
        net_packet q;
        EXPECT_FALSE(net_parse(bytes.data(), bytes.size(), net_channel_of(c.kind), &q)) << c.what;
        // After any refusal the test expects kind 0, which is itself no valid kind (see the "kind
        // 0" case), so a caller that ignores the return value still sees no packet.
        EXPECT_EQ(q.kind, 0) << c.what << ": a refused datagram leaves nothing to use";
    }
    // More input bytes than a packet may hold, with a count that says so.
    std::vector<uint8_t> big(37 + NET_MAX_INPUTS + 1, 0);
    big[0] = NET_INPUTS;
    big[1] = 3;
    big[6] = NET_MAX_INPUTS + 1;
    net_packet q;
    EXPECT_FALSE(net_parse(big.data(), big.size(), NET_CHANNEL_INPUTS, &q));
    // A null pointer with length zero must be refused, not read.
    EXPECT_FALSE(net_parse(nullptr, 0, NET_CHANNEL_EVENTS, &q));
}

TEST(NetPackets, AHelloOfAnotherVersionIsReadAsFarAsItsVersion)
{
    // The bytes after the version are too few for a current hello; parsing stops at the version,
    // so the proof stays 0 and the caller can report the version mismatch.
    const uint8_t hello[] = {NET_HELLO, 'Q', 'R', 'X', 'N', 9, 0, 1, 2, 3};
    net_packet q;
    ASSERT_TRUE(net_parse(hello, sizeof hello, NET_CHANNEL_EVENTS, &q));
    EXPECT_EQ(q.version, 9);
    EXPECT_EQ(q.proof, 0u);
}

// Whatever random bytes a stranger sends, a datagram read as a packet is
// exactly the packet that writes those bytes: nothing is half read.
TEST(NetPackets, RandomDatagramsAreRefusedOrReadExactly)
{
    // A fixed seed makes all 200000 datagrams the same on every run.
    srand(30);
    std::vector<net_packet> samples = sample_packets();
    int accepted = 0;
    for (int i = 0; i < 200000; i++) {
        std::vector<uint8_t> bytes;
        // Odd rounds flip one to three single bits of a good packet (k runs from rand() % 3 down
        // to 0); even rounds use random bytes of length 0 to 79.
        if (i % 2) {
            bytes = encode(samples[(size_t)rand() % samples.size()]);
            for (int k = rand() % 3; k >= 0; k--)
                bytes[(size_t)rand() % bytes.size()] ^= (uint8_t)(1 << rand() % 8);
        } else {
            bytes.resize((size_t)(rand() % 80));
            for (uint8_t &b : bytes)
                b = (uint8_t)rand();
            // The first byte is drawn from 0 to NET_KINDS, including both values that name no
            // kind.
            if (!bytes.empty())
                bytes[0] = (uint8_t)(rand() % (NET_KINDS + 1));
        }
        // A random channel also exercises packets arriving on the wrong one.
        int channel = rand() % 2;
        net_packet q;
        if (!net_parse(bytes.data(), bytes.size(), channel, &q))
            continue;
        accepted++;
        // Setup packets point into the datagram and other-version hellos are read only as far as
        // their version, so neither re-encodes to the same bytes; every other accepted datagram
        // must.
        if (q.kind == NET_SETUP || (q.kind == NET_HELLO && q.version != NET_PROTOCOL_VERSION))
            continue;
        ASSERT_EQ(encode(q), bytes) << "datagram " << i;
    }
    // The lower bound shows the parser is not passing simply by refusing nearly everything.
    EXPECT_GT(accepted, 10000);
}

TEST(NetAddress, HostAndPortAreSplitAndCheckedOnce)
{
    // A missing port gives the default; a port must be all digits from 1 to 65535; an empty host,
    // an empty port, a second colon as in "::1", or a port too large for any integer is refused
    // with a nonempty error.
    struct {
        const char *text;
        bool ok;
        const char *host;
        int port;
    } cases[] = {
        {"192.168.1.20", true, "192.168.1.20", NET_DEFAULT_PORT},
        {"example.org:4000", true, "example.org", 4000},
        {"localhost:65535", true, "localhost", 65535},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12a", false, "", 0},
        {"host:", false, "", 0},
        {":4000", false, "", 0},
        {"", false, "", 0},
        {"::1", false, "", 0},
        {"host:99999999999999999999", false, "", 0},
    };
    for (const auto &c : cases) {
        std::string host, error;
        int port = 0;
        EXPECT_EQ(net_split_address(c.text, &host, &port, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

TEST(NetDelay, OneWayAndALostPacketInTicks)
{
    // The comments trace half the round trip, plus a tick, plus 5 ms, divided by the tick length
    // and rounded up: at 30 ticks per second, 0 + 33 + 5 = 38 ms is 1.14 ticks and gives 2; at
    // 240, 50 + 4.2 + 5 = 59.2 ms over 4.17 ms is 14.2 and gives 15; a negative round trip counts
    // as 0, and the result is capped at NET_MAX_DELAY.
    EXPECT_EQ(net_choose_delay(0, 30), 2);        // a machine next door
    EXPECT_EQ(net_choose_delay(100, 30), 3);      // 50 + 33 + 5 ms
    EXPECT_EQ(net_choose_delay(180, 30), 4);      // 90 + 33 + 5 ms
    EXPECT_EQ(net_choose_delay(100, 240), 15);    // short ticks take more of them
    EXPECT_EQ(net_choose_delay(5000, 30), NET_MAX_DELAY);
    EXPECT_EQ(net_choose_delay(-3, 1), 2);
}

/* Two sessions over the simulated network. */

// A stand-in for the game's world: each tick folds both input bytes into one number, its digest.
struct stand_in {
    // A fixed starting value, so both sides begin from the same world.
    uint64_t world = 1469598103934665603ull;
    void tick(const uint8_t in[2], uint32_t n)
    {
        // Both input bytes and the tick number are folded in, so the same keys at a different
        // tick, or any single differing bit, change the digest from then on.
        world = (world ^ (in[0] | in[1] << 8 | (uint64_t)n << 16)) * 1099511628211ull;
    }
};

// All the state of one player's program in the simulated match.
struct side {
    net_session s;
    stand_in w;
    // Two bytes per tick, host's first, so tick t is at 2t and 2t + 1.
    std::vector<uint8_t> record;  // both bytes of every tick run, as a recording holds them
    std::vector<int> rates;       // the rate each tick ran at
    bool frozen = false;          // a stopped program: it polls nothing
    bool ready = false;
    // -1 until the session first reaches an ending phase.
    int64_t over_at = -1;         // when its match ended
    uint32_t over_tick = 0;
};

// The keys a player holds when it tries its tick n: spells of a few keys, now and then none.
uint8_t held_keys(int player, uint32_t n)
{
    // Depends only on the player and n / 17, so keys change every 17 ticks and either side can
    // compute any tick's keys without state.
    uint32_t h = (n / 17 + 1) * 2654435761u ^ (uint32_t)(player + 1) * 0x9e3779b9u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // About one spell in five holds no keys; the mask keeps every value inside INPUT_BITS, so the
    // parser never refuses honest inputs.
    return h % 5 == 0 ? 0 : (uint8_t)(h & INPUT_BITS);
}

class NetMatch : public ::testing::Test {
protected:
    // Carries both directions; sim.now is the shared clock in microseconds.
    net_sim sim;
    side p[2];
    int64_t play_started = -1;
    uint64_t seed_used = 0;
    // Called after each tick has been run, marked done and, when asked for, its digest noted;
    // tests use it to act at exact ticks.
    std::function<void(int player, uint32_t tick)> after_tick;

    void start(net_sim_way to_joiner, net_sim_way to_host, uint64_t seed, uint64_t proof_host = 42,
               uint64_t proof_joiner = 42)
    {
        seed_used = seed;
        // way[0] carries traffic toward the joiner, way[1] toward the host.
        sim.way[0] = to_joiner;
        sim.way[1] = to_host;
        net_sim_start(&sim, seed);
        // The host is given link 0 and the joiner link 1; equal proofs by default, so only the
        // builds test makes them differ.
        net_start(&p[0].s, NET_HOST, net_sim_link(&sim, 0), proof_host, sim.now);
        net_start(&p[1].s, NET_JOINER, net_sim_link(&sim, 1), proof_joiner, sim.now);
        // A 5000-byte patterned setup, larger than one datagram; step checks its size on arrival.
        std::vector<uint8_t> setup(5000);
        for (size_t i = 0; i < setup.size(); i++)
            setup[i] = (uint8_t)(i * 7);
        net_offer_setup(&p[0].s, setup.data(), setup.size());
        // The host is ready at once; the joiner becomes ready in step only after the setup reaches
        // it.
        net_set_ready(&p[0].s, sim.now);
        p[0].ready = true;
    }

    // A millisecond of virtual time: each side polls and runs the ticks that are due.
    void step()
    {
        // 1000 microseconds, one millisecond per step.
        sim.now += 1000;
        for (int i = 0; i < 2; i++) {
            side &d = p[i];
            // A frozen side neither polls nor ticks, so to its peer it is a program that has
            // stopped.
            if (d.frozen)
                continue;
            net_poll(&d.s, sim.now);
            if (!d.ready && net_setup(&d.s)) {
                ASSERT_EQ(net_setup(&d.s)->size(), 5000u);
                net_set_ready(&d.s, sim.now);
                d.ready = true;
            }
            uint8_t in[2];
            // Keys are asked for the tick about to run, and every tick that is due in this
            // millisecond runs before the next side is handled.
            while (net_next_tick(&d.s, sim.now, held_keys(i, d.s.next_tick), in) == NET_TICK_RUN) {
                // The world folds in before net_tick_done, and the digest is noted only
                // afterwards, using next_tick as it stands then, and only when the session asks
                // for one.
                d.w.tick(in, d.s.next_tick);
                d.record.push_back(in[0]);
                d.record.push_back(in[1]);
                d.rates.push_back(net_rate(&d.s));
                net_tick_done(&d.s, sim.now);
                if (net_wants_digest(&d.s))
                    net_note_digest(&d.s, d.s.next_tick, d.w.world);
                if (after_tick)
                    after_tick(i, d.s.next_tick);
            }
            // The first millisecond either side plays; figures and reports measure time from here.
            if (play_started < 0 && d.s.phase == NET_PHASE_PLAYING)
                play_started = sim.now;
            // Every phase from NET_PHASE_OVER onwards counts as ended; the first such step fixes
            // over_at and over_tick.
            if (d.over_at < 0 && d.s.phase >= NET_PHASE_OVER) {
                d.over_at = sim.now;
                d.over_tick = d.s.next_tick;
            }
        }
    }

    // Steps until DONE says so, at most SECONDS of virtual time; false when the time ran out.
    bool run_until(std::function<bool()> done, double seconds)
    {
        // The limit is in virtual microseconds.
        int64_t limit = sim.now + (int64_t)(seconds * 1e6);
        while (!done()) {
            if (sim.now >= limit)
                return false;
            step();
            // A fatal assertion inside step, such as a wrong setup size, stops the loop instead of
            // running on to the time limit.
            if (::testing::Test::HasFatalFailure())
                return false;
        }
        return true;
    }

    bool both_ran(uint32_t ticks)
    {
        // Each side must have run at least this many ticks, which also ensures both records are
        // long enough for play's comparison.
        return p[0].s.next_tick >= ticks && p[1].s.next_tick >= ticks;
    }

    bool both_done()
    {
        return p[0].s.phase == NET_PHASE_DONE && p[1].s.phase == NET_PHASE_DONE;
    }

    // Plays TICKS ticks on both sides and checks they ran the same match.
    void play(uint32_t ticks)
    {
        // The allowance is twice the time at 30 ticks per second plus 30 s: 18000 ticks get 600 ×
        // 2 + 30 = 1230 s.
        ASSERT_TRUE(run_until([&] { return both_ran(ticks); }, ticks / 30.0 * 2 + 30))
            << "host at tick " << p[0].s.next_tick << ", joiner at " << p[1].s.next_tick
            << "; phases " << p[0].s.phase << ", " << p[1].s.phase;
        size_t n = 2 * (size_t)ticks;
        // Only the first 2 × ticks bytes are compared, since one side may already have run
        // further.
        ASSERT_TRUE(std::equal(p[0].record.begin(), p[0].record.begin() + (long)n, p[1].record.begin()))
            << "the two sides ran different inputs";
    }

    // The figures of a long match, the worse side's: the ticks that waited, the longest wait, the traffic.
    struct figures {
        // Each figure is the maximum over both sides.
        double waited_percent = 0, longest_ms = 0, wire_bytes_per_second = 0;
    };

    // A fresh match of 18000 ticks (ten minutes) with W both ways, its figures printed and returned.
    figures long_match(net_sim_way w, uint64_t seed, const char *name)
    {
        // Sides are reset so that one seed's records and stats do not carry into the next;
        // play_started is reset with them.
        p[0] = side();
        p[1] = side();
        play_started = -1;
        start(w, w, seed);
        play(18000);
        report(name);
        EXPECT_EQ(p[0].w.world, p[1].w.world);
        figures f;
        double seconds = (double)(sim.now - play_started) / 1e6;
        for (int i = 0; i < 2; i++) {
            const net_stats &st = p[i].s.stats;
            // The share of run ticks that had to wait for the peer's input, as a percentage.
            f.waited_percent = std::max(f.waited_percent, 100.0 * st.ticks_waited / st.ticks_run);
            f.longest_ms = std::max(f.longest_ms, st.longest_wait_us / 1000.0);
            // sim.wire_bytes is read per direction index, divided by the seconds of play.
            f.wire_bytes_per_second = std::max(f.wire_bytes_per_second, sim.wire_bytes[i] / seconds);
        }
        return f;
    }

    void report(const char *name)
    {
        // Prints both sides' wait, delay, round trip, wire and packet traffic, and drops, for
        // reading in the test log.
        double seconds = (double)(sim.now - play_started) / 1e6;
        for (int i = 0; i < 2; i++) {
            const net_stats &st = p[i].s.stats;
            printf("%s, seed %llu, %s: waited on %u of %u ticks (%.2f %%), longest %.0f ms; delay %d ticks, round "
                   "trip %d ms; %.0f B/s on the wire (%.0f of them the packets), %u dropped\n",
                   name, (unsigned long long)seed_used, i == 0 ? "host" : "joiner", st.ticks_waited, st.ticks_run,
                   100.0 * st.ticks_waited / st.ticks_run, st.longest_wait_us / 1000.0, p[i].s.delay,
                   p[i].s.rtt_ms, sim.wire_bytes[i] / seconds, st.bytes_sent / seconds,
                   st.packets_dropped);
        }
    }
};

// One direction of the simulated network: fixed delay and jitter in ms, and the chances of loss,
// duplication and reordering.
net_sim_way way(int delay_ms, int jitter_ms, double loss, double duplicate = 0, double reorder = 0)
{
    net_sim_way w;
    w.delay_ms = delay_ms;
    w.jitter_ms = jitter_ms;
    w.loss = loss;
    w.duplicate = duplicate;
    w.reorder = reorder;
    return w;
}

TEST_F(NetMatch, TenMinutesAt100MsAnd5PercentLossWaitOnAtMostOnePercentOfTicks)
{
    // 50 ms each way is a 100 ms round trip; three seeds give three different loss patterns.
    for (uint64_t seed = 1; seed <= 3; seed++) {
        figures f = long_match(way(50, 0, 0.05), seed, "100 ms, 5 % loss");
        EXPECT_LE(f.waited_percent, 1.0) << "seed " << seed;
        EXPECT_LE(f.longest_ms, 200.0) << "seed " << seed;
        EXPECT_LE(f.wire_bytes_per_second, 3072.0) << "seed " << seed;
    }
}

TEST_F(NetMatch, TenMinutesAt150Jitter30And10PercentLossWaitOnAtMostFivePercent)
{
    // Besides the loss, one datagram in a hundred comes twice and two in a hundred late.
    for (uint64_t seed = 1; seed <= 3; seed++) {
        // 75 ± 15 ms each way, a 150 ± 30 ms round trip.
        figures f = long_match(way(75, 15, 0.10, 0.01, 0.02), seed, "150 +- 30 ms, 10 % loss");
        EXPECT_LE(f.waited_percent, 5.0) << "seed " << seed;
        EXPECT_LE(f.wire_bytes_per_second, 3072.0) << "seed " << seed;
    }
}

TEST_F(NetMatch, AFlippedBitIsADesyncOnBothSidesWithinOneAndAHalfSeconds)
{
    // Only the host's world is changed; every input stays equal, so only a digest comparison can
    // find the difference.
    start(way(50, 10, 0.05), way(50, 10, 0.05), 3);
    // Just after the digest of tick 990: the longest a flip can stay unseen.
    after_tick = [&](int player, uint32_t tick) {
        // As the expected values show, digests come 30 ticks apart, at 990 and then 1020.
        if (player == 0 && tick == 991)
            p[0].w.world ^= 1ull << 17;
    };
    // Waits until both sides have reached an ending phase.
    ASSERT_TRUE(run_until([&] { return p[0].over_at >= 0 && p[1].over_at >= 0; }, 120));
    printf("a bit flipped after tick 991: the host stopped after tick %u, the joiner after tick %u\n",
           p[0].over_tick, p[1].over_tick);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(p[i].s.end, NET_END_DESYNC) << "side " << i;
        EXPECT_EQ(p[i].s.end_detail, 1020u) << "side " << i << ": the first digest after the flip";
        // Both must have stopped within 45 ticks of the flip.
        EXPECT_LE(p[i].over_tick, 991u + 45) << "side " << i << " noticed late";
        EXPECT_NE(net_end_text(&p[i].s).find("after tick 1020 (a desync)"), std::string::npos);
    }
    // After a desync both sessions must still wind down to DONE.
    EXPECT_TRUE(run_until([&] { return both_done(); }, 10));
}

TEST_F(NetMatch, AQuitEndsBothAtTheSameTickWithTheSameRecording)
{
    // Loss, duplicates and reordering both ways test that the quit is agreed despite them.
    start(way(40, 10, 0.05, 0.02, 0.02), way(40, 10, 0.05, 0.02, 0.02), 4);
    after_tick = [&](int player, uint32_t tick) {
        // The joiner quits right after its tick 500.
        if (player == 1 && tick == 500)
            net_quit(&p[1].s);
    };
    ASSERT_TRUE(run_until([&] { return both_done(); }, 60));
    EXPECT_EQ(p[1].s.end, NET_END_QUIT_LOCAL);
    EXPECT_EQ(p[0].s.end, NET_END_QUIT_PEER);
    // Both stop at the same tick, beyond 500 and at most the delay plus one later, with identical
    // records and worlds.
    EXPECT_EQ(p[0].s.next_tick, p[1].s.next_tick);
    EXPECT_GT(p[0].s.next_tick, 500u);
    EXPECT_LE(p[0].s.next_tick, 500u + p[0].s.delay + 1);
    EXPECT_EQ(p[0].record, p[1].record);
    EXPECT_EQ(p[0].w.world, p[1].w.world);
    // The host's text names the leaving joiner as the blue player and gives the final tick.
    EXPECT_EQ(net_end_text(&p[0].s),
              "The blue player left the match after tick " + std::to_string(p[0].s.next_tick) + ".");
}

TEST_F(NetMatch, QuittingTogetherEndsAtTheEarlierTick)
{
    // No loss or jitter; the host quits at tick 300 and the joiner at 302.
    start(way(60, 0, 0.0), way(60, 0, 0.0), 5);
    after_tick = [&](int player, uint32_t tick) {
        if (tick == 300 + 2 * (uint32_t)player)
            net_quit(&p[player].s);
    };
    ASSERT_TRUE(run_until([&] { return both_done(); }, 60));
    // Both must stop at the same tick and play the same inputs, whichever quit is honoured.
    EXPECT_EQ(p[0].s.next_tick, p[1].s.next_tick);
    EXPECT_EQ(p[0].record, p[1].record);
}

TEST_F(NetMatch, PauseStopsBothAtOneTickUntilEitherPlayerEndsIt)
{
    // The host asks for a pause after its tick 300.
    start(way(50, 10, 0.05), way(50, 10, 0.05), 6);
    after_tick = [&](int player, uint32_t tick) {
        if (player == 0 && tick == 300)
            net_toggle_pause(&p[0].s);
    };
    ASSERT_TRUE(run_until([&] { return net_paused(&p[0].s) && net_paused(&p[1].s); }, 30));
    uint32_t at = p[0].s.next_tick;
    // Both sides stop at the same tick, later than the one on which the pause was asked for.
    EXPECT_EQ(p[1].s.next_tick, at);
    EXPECT_GT(at, 300u);
    // Paused for a minute: nobody is taken for gone, and nothing moves.
    ASSERT_FALSE(run_until([&] { return p[0].s.next_tick != at || p[1].s.next_tick != at; }, 60));
    // A paused peer keeps counting as present; the silence and take-over timers do not fire during
    // a pause.
    EXPECT_EQ(net_peer_state(&p[0].s, sim.now), NET_PEER_OK);
    EXPECT_EQ(net_peer_state(&p[1].s, sim.now), NET_PEER_OK);
    // The joining player ends it; a second pause by the joiner, ended by the host.
    net_toggle_pause(&p[1].s);
    // The joiner's toggle ends the host's pause; the joiner then pauses again 100 ticks later, and
    // the host ends that pause below.
    after_tick = [&](int player, uint32_t tick) {
        if (player == 1 && tick == at + 100)
            net_toggle_pause(&p[1].s);
    };
    ASSERT_TRUE(run_until([&] { return net_paused(&p[0].s) && net_paused(&p[1].s); }, 30));
    EXPECT_EQ(p[0].s.next_tick, p[1].s.next_tick);
    net_toggle_pause(&p[0].s);
    after_tick = nullptr;
    // Playing on to 400 ticks past the first pause checks that both records still match.
    play(at + 400);
}

TEST_F(NetMatch, SpeedKeysOfBothPlayersChangeTheRateAtTheSameTicks)
{
    // The joiner presses faster on ticks 100 to 129, the host restores normal speed at 400, both
    // press slower on 600 to 614, and the host presses faster once at 700.
    start(way(50, 10, 0.05), way(50, 10, 0.05), 7);
    after_tick = [&](int player, uint32_t tick) {
        if (player == 1 && tick >= 100 && tick < 130)
            net_speed(&p[1].s, 1);
        if (player == 0 && tick == 400)
            net_normal_speed(&p[0].s);
        if (tick >= 600 && tick < 615)
            net_speed(&p[player].s, -1);
        if (player == 0 && tick == 700)
            net_speed(&p[0].s, 1);
    };
    play(900);
    EXPECT_EQ(p[0].rates, p[1].rates);
    // rates is indexed in tick order; every rate must be equal on both sides, whichever player
    // pressed.
    EXPECT_EQ(p[0].rates[300], 60);
    EXPECT_EQ(p[0].rates[500], 30);
    EXPECT_EQ(p[0].rates[650], NET_MIN_RATE);
    EXPECT_EQ(p[0].rates[800], NET_MIN_RATE + 1);
}

TEST_F(NetMatch, AStoppedPeerIsSilentAfter3SecondsAndItsTankIdleAfter10)
{
    // No jitter, so the moment the peer falls silent follows only from when the joiner is frozen.
    start(way(50, 0, 0.05), way(50, 0, 0.05), 8);
    play(600);
    p[1].frozen = true;
    int64_t stopped = sim.now;
    // Silence must be reported no later than NET_SILENT_US after the stop, and no more than 200 ms
    // earlier.
    ASSERT_TRUE(run_until([&] { return net_peer_state(&p[0].s, sim.now) == NET_PEER_SILENT; }, 5));
    EXPECT_LE(sim.now - stopped, NET_SILENT_US) << "reported later than 3 s after the stop";
    EXPECT_GE(sim.now - stopped, NET_SILENT_US - 200000);
    // The peer must count as gone within NET_TAKE_OVER_US of the stop.
    ASSERT_TRUE(run_until([&] { return net_peer_state(&p[0].s, sim.now) == NET_PEER_GONE; }, 8));
    EXPECT_LE(sim.now - stopped, NET_TAKE_OVER_US);
    // From the last tick it heard of on, the host plays on with idle input for blue, without waiting.
    uint32_t known = p[0].s.remote_count, waited = p[0].s.stats.ticks_waited;
    uint32_t from = p[0].s.next_tick;
    ASSERT_TRUE(run_until([&] { return p[0].s.next_tick >= from + 300; }, 20));
    EXPECT_EQ(p[0].s.stats.ticks_waited, waited);
    // The joiner's byte, at 2t + 1, must be 0, no keys, for every tick it never sent.
    for (uint32_t t = known; t < p[0].s.next_tick; t++)
        ASSERT_EQ(p[0].record[2 * t + 1], 0) << "tick " << t;
    // Quitting alone ends at once.
    net_quit(&p[0].s);
    // With no peer to agree with, a quit reaches DONE within one step.
    step();
    EXPECT_EQ(p[0].s.phase, NET_PHASE_DONE);
}

TEST_F(NetMatch, APlayerWhoConfirmsTakesTheSilentPeersTankAtOnce)
{
    start(way(50, 10, 0.0), way(50, 10, 0.0), 9);
    play(300);
    // Both programs keep running while every datagram is lost, so each sees the other fall silent.
    sim.cut = true;  // both programs run on; nothing reaches the other
    ASSERT_TRUE(run_until([&] { return net_peer_state(&p[1].s, sim.now) == NET_PEER_SILENT; }, 5));
    // Confirming takes the tank at once, without waiting for the take-over timeout.
    net_take_over(&p[1].s);
    EXPECT_EQ(net_peer_state(&p[1].s, sim.now), NET_PEER_GONE);
    uint32_t from = p[1].s.next_tick;
    // The joiner must keep running ticks with the host gone.
    ASSERT_TRUE(run_until([&] { return p[1].s.next_tick >= from + 60; }, 5));
}

TEST_F(NetMatch, DifferentBuildsAreRefusedOnBothSides)
{
    // Proofs 42 and 43 differ, so both sides must fail and name both proofs as 16 hex digits (42
    // is 2a).
    start(way(20, 0, 0.05), way(20, 0, 0.05), 10, 42, 43);
    ASSERT_TRUE(run_until([&] {
        return p[0].s.phase == NET_PHASE_FAILED && p[1].s.phase == NET_PHASE_FAILED;
    }, 10));
    for (int i = 0; i < 2; i++) {
        std::string text = net_end_text(&p[i].s);
        EXPECT_NE(text.find("different builds of Quarrix, not a network fault"), std::string::npos) << text;
        EXPECT_NE(text.find("000000000000002a"), std::string::npos) << text;
        EXPECT_NE(text.find("000000000000002b"), std::string::npos) << text;
    }
}

TEST_F(NetMatch, AnotherProtocolVersionIsNamed)
{
    start(way(20, 0, 0), way(20, 0, 0), 11);
    // With the joiner frozen, only the forged hello on link 1 reaches the host.
    p[1].frozen = true;
    net_link stranger = net_sim_link(&sim, 1);
    // A hello header carrying version 2; the host must fail and name both versions.
    const uint8_t hello[] = {NET_HELLO, 'Q', 'R', 'X', 'N', 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    stranger.send(stranger.context, NET_CHANNEL_EVENTS, hello, sizeof hello);
    ASSERT_TRUE(run_until([&] { return p[0].s.phase == NET_PHASE_FAILED; }, 5));
    EXPECT_NE(net_end_text(&p[0].s).find("version 2 of the game's network protocol and this one version 1"),
              std::string::npos);
}

TEST_F(NetMatch, StrangeDatagramsInPlayAreDroppedAndCounted)
{
    start(way(30, 5, 0.02), way(30, 5, 0.02), 12);
    play(200);
    // A fixed seed makes the forged traffic repeatable.
    srand(12);
    // Sending on the joiner's link makes every forged datagram reach the host as if from its peer.
    net_link forger = net_sim_link(&sim, 1);
    int sent = 0;
    after_tick = [&](int player, uint32_t tick) {
        // One forgery every third host tick.
        if (player != 0 || tick % 3)
            return;
        uint8_t bytes[80];
        size_t n;
        net_packet f;
        switch (rand() % 4) {
        case 0:  // noise
            n = 1 + (size_t)(rand() % 79);
            for (size_t i = 0; i < n; i++)
                bytes[i] = (uint8_t)rand();
            break;
        case 1:  // input bytes for ticks far beyond any the joiner may send
            f.kind = NET_INPUTS;
            f.delay = (uint8_t)p[0].s.delay;
            // First tick NET_RING + 10 ticks ahead, beyond any the joiner could have sent.
            f.first_tick = tick + NET_RING + 10;
            f.count = 4;
            n = net_encode(f, bytes, sizeof bytes);
            break;
        case 2:  // an event out of its turn
            f.kind = NET_EVENT;
            f.event = NET_EVENT_PAUSE;
            // An event number five past the next expected one.
            f.event_number = p[0].s.events_received + 5;
            f.tick = tick + 3;
            n = net_encode(f, bytes, sizeof bytes);
            break;
        default:  // acknowledging inputs the host never decided
            f.kind = NET_INPUTS;
            f.delay = (uint8_t)p[0].s.delay;
            f.first_tick = tick;
            // Acknowledges 50 inputs beyond any the host has decided.
            f.ack = p[0].s.local_count + 50;
            n = net_encode(f, bytes, sizeof bytes);
            break;
        }
        // Events go on their own channel; all other forgeries go on the input channel.
        int channel = bytes[0] == NET_EVENT ? NET_CHANNEL_EVENTS : NET_CHANNEL_INPUTS;
        forger.send(forger.context, channel, bytes, n);
        sent++;
    };
    play(1200);
    EXPECT_GT(sent, 200);
    // At least nine in ten forgeries must be counted as dropped.
    EXPECT_GE(p[0].s.stats.packets_dropped, (uint32_t)sent * 9 / 10);
    // The match goes on and is not paused, so the forged pause event had no effect.
    EXPECT_EQ(p[0].s.phase, NET_PHASE_PLAYING);
    EXPECT_FALSE(net_paused(&p[0].s));
}

TEST_F(NetMatch, TheHostsInputsStartAJoinerWhoseStartIsLate)
{
    // Every try of a reliable datagram toward the joiner is lost half the time.
    start(way(50, 0, 0.5), way(50, 0, 0.0), 13);
    // Half of the reliable traffic toward the joiner is lost, so its start may arrive late; the
    // 300 ticks must still be played on both sides with equal records.
    play(300);
}

/* ENet on 127.0.0.1: the real sockets, for correctness only. */

TEST(NetEnet, TwoSessionsPlayAndAThirdPlayerIsRefused)
{
    std::string error;
    // Port 0 lets the system pick a free port, which net_enet_port then reports.
    net_link *host = net_enet_host(0, &error);
    ASSERT_NE(host, nullptr) << error;
    std::string address = "127.0.0.1:" + std::to_string(net_enet_port(host));
    std::string name;
    int port = 0;
    // The address goes through net_split_address, the same path as a typed address.
    ASSERT_TRUE(net_split_address(address.c_str(), &name, &port, &error));
    net_link *joiner = net_enet_join(name.c_str(), port, &error);
    ASSERT_NE(joiner, nullptr) << error;

    // The clock is the test's: 2 ms a round, a little real time for the datagrams to travel.
    int64_t now = 0;
    // s[2] is used for a third player, who joins later.
    net_session s[3];
    net_start(&s[0], NET_HOST, *host, 5, now);
    net_start(&s[1], NET_JOINER, *joiner, 5, now);
    std::vector<uint8_t> setup(200000, 0x5a);  // larger than a datagram: the transport splits it
    net_offer_setup(&s[0], setup.data(), setup.size());
    net_set_ready(&s[0], now);
    std::vector<uint8_t> record[2];
    net_link *third = nullptr;
    // Runs until host and joiner are both done and the third is refused, or at most 100000 rounds.
    for (int round = 0; round < 100000 && !(s[0].phase == NET_PHASE_DONE && s[1].phase == NET_PHASE_DONE &&
                                            third && s[2].phase == NET_PHASE_FAILED); round++) {
        // The sessions' clock advances 2 ms per round while only 100 µs of real time pass, enough
        // for loopback datagrams.
        now += 2000;
        usleep(100);
        for (int i = 0; i < 2; i++) {
            net_poll(&s[i], now);
            // The session's own local_ready flag is used here, in place of the side struct of the
            // simulated tests.
            if (i == 1 && !s[1].local_ready && net_setup(&s[1])) {
                EXPECT_EQ(*net_setup(&s[1]), setup);
                net_set_ready(&s[1], now);
            }
            uint8_t in[2];
            while (net_next_tick(&s[i], now, held_keys(i, s[i].next_tick), in) == NET_TICK_RUN) {
                record[i].push_back(in[0]);
                record[i].push_back(in[1]);
                net_tick_done(&s[i], now);
                // The host quits at tick 150; the joiner must end with NET_END_QUIT_PEER.
                if (i == 0 && s[0].next_tick == 150)
                    net_quit(&s[0]);
            }
        }
        // The third player joins the same port once the match is playing; its session is only
        // polled, never ticked, and must be refused as full.
        if (!third && s[1].phase == NET_PHASE_PLAYING) {
            third = net_enet_join("127.0.0.1", port, &error);
            ASSERT_NE(third, nullptr) << error;
            net_start(&s[2], NET_JOINER, *third, 5, now);
        }
        if (third)
            net_poll(&s[2], now);
    }
    EXPECT_EQ(s[0].phase, NET_PHASE_DONE) << net_end_text(&s[0]);
    EXPECT_EQ(s[1].phase, NET_PHASE_DONE) << net_end_text(&s[1]);
    EXPECT_EQ(s[1].end, NET_END_QUIT_PEER);
    EXPECT_EQ(record[0], record[1]);
    EXPECT_GE(record[0].size(), 300u);
    EXPECT_EQ(net_end_text(&s[2]), "The host's match is full: two players are in it already.");
    net_traffic traffic;
    net_enet_traffic(host, &traffic);
    // More bytes sent than the setup's size shows the whole setup crossed the sockets.
    EXPECT_GT(traffic.bytes_sent, setup.size());
    EXPECT_GT(traffic.bytes_received, 0u);
    EXPECT_GT(traffic.datagrams_received, 150u);
    // The links are destroyed in reverse order of creation, the host last.
    net_enet_destroy(third);
    net_enet_destroy(joiner);
    net_enet_destroy(host);
}

TEST(NetEnet, NobodyAtTheAddressIsReportedAsSuch)
{
    std::string error;
    // A name under .invalid never resolves, so the join must fail and the error must name the
    // host.
    EXPECT_EQ(net_enet_join("no-such-host.invalid", NET_DEFAULT_PORT, &error), nullptr);
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos);
}

/* The proof run. */

// A short computer match begun as the game begins one: the digest after 200 ticks.
uint64_t short_match()
{
    // Seed 99 and map size 16; the loop advances tick_count itself after each update.
    match_setup s;
    s.seed = 99;
    s.map_size = 16;
    begin_match(s);
    for (int i = 0; i < 200; i++) {
        update_world();
        tick_count++;
    }
    return hash_world();
}

TEST(NetProof, TheSameBuildProvesTheSameAndLeavesNothingForTheNextMatch)
{
    // The reference match runs with sound off; the settings that follow are set to non-default
    // values so that the proof is shown to restore them.
    sound_enabled = false;
    uint64_t fresh = short_match();
    sound_enabled = true;
    lighting_enabled = true;
    random_map = false;
    set_base_building(false);
    goal_settings goal;
    goal.goal = GOAL_KILLS;
    goal.kills = 3;
    goal_set(goal);
    uint64_t first = net_proof();
    // Two runs in a row must give the same proof.
    EXPECT_EQ(net_proof(), first);
    EXPECT_TRUE(sound_enabled);
    EXPECT_TRUE(lighting_enabled);
    EXPECT_FALSE(random_map);
    EXPECT_FALSE(base_building_on());
    EXPECT_EQ(goal_current().goal, GOAL_KILLS);
    EXPECT_EQ(goal_current().kills, 3);
    // The match after the proof plays as in a fresh program.
    sound_enabled = false;
    EXPECT_EQ(short_match(), fresh);
}

} // namespace
