// Online play for two machines: the packets, the lockstep session, the links it runs over.
#ifndef QUARRIX_NET_H
#define QUARRIX_NET_H

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

/*
 * Two programs play one match in lockstep.  A tick depends only on the
 * two players' input bytes and the match's set-up, so each machine runs
 * the whole world itself and the two exchange nothing but input bytes:
 * the host is player 0 (red), the joining program player 1 (blue).  The
 * input a player holds while tick n runs is used by tick n + delay on both
 * machines, and a tick runs when both players' bytes for it are in.  The
 * delay is chosen by the host from round trips measured before the start,
 * so on a steady link the bytes arrive before they are needed and nobody
 * waits.  A machine that had to wait for its peer starts its next tick one
 * period after the late one instead of catching up, so the two clocks
 * settle in step by themselves.
 *
 * Two channels: input packets go unreliable, one per tick, each repeating
 * every input byte the peer has not acknowledged yet, so a lost packet is
 * made good by the next one; they also carry the acknowledgement of the
 * peer's bytes, time stamps for the round trip, and the sender's newest
 * world digest (taken after every 30th tick), which the receiver compares
 * with its own.  Everything else (hello, set-up, start, pause, speed,
 * quit, the match's end, a desync) goes on the reliable channel, whose
 * retries and order are the transport's.  An event that changes the match
 * (pause, speed, quit) takes effect at a tick the peer cannot have run
 * yet: the first one the sender has no input for.  Each input packet
 * tells how many events the sender had sent when it was made, and the
 * receiver runs a tick only when it holds those events too.
 *
 * A peer silent for 3 seconds is reported; after 10 (or when the player
 * confirms) its tank is fed idle input from the last tick received on,
 * and the match plays on here alone.  Every datagram is checked for its
 * exact length and the range of every field before anything uses it; a
 * bad one is dropped and counted, and no length read from the network
 * sizes an allocation.
 *
 * The session is plain logic: it reads no clock (the caller passes the
 * time in microseconds) and talks to the network only through a link, a
 * table of send, receive and state functions.  The game runs it over
 * ENet; the tests run two sessions in one process over a simulated link
 * on a virtual clock.  net_local.h is the network's own: the packets and
 * their codec, the simulated link, the choice of the delay and ENet's start.
 */

#define NET_PROTOCOL_VERSION 1
#define NET_DEFAULT_PORT 27960

enum { NET_CHANNEL_INPUTS, NET_CHANNEL_EVENTS, NET_CHANNELS };
enum { NET_HOST, NET_JOINER };  // a role is also its player's number

// Limits of what a packet may hold.
#define NET_MAX_SETUP_BYTES (8L << 20)
#define NET_MAX_INPUTS 64      // input bytes in one packet
#define NET_MAX_DELAY 30       // ticks
#define NET_MAX_DATAGRAM 256   // any packet but the set-up
#define NET_DIGEST_TICKS 30
#define NET_MIN_RATE 10
#define NET_MAX_RATE 240
#define NET_NORMAL_RATE 30

// ---- Links

enum net_link_state { NET_LINK_WAITING, NET_LINK_UP, NET_LINK_DOWN };

struct net_link {
    void *context = nullptr;
    int (*state)(void *context) = nullptr;
    // Queues a datagram for the peer; false when the link cannot take it.
    bool (*send)(void *context, int channel, const uint8_t *data, size_t size) = nullptr;
    // The next datagram received, valid until the next call; null when none waits.
    const uint8_t *(*receive)(void *context, int *channel, size_t *size) = nullptr;
    // Sends what is queued.
    void (*flush)(void *context) = nullptr;
    // Leaves the peer once what is queued has been delivered.
    void (*close)(void *context) = nullptr;
};

// ---- The session

enum net_phase {
    NET_PHASE_CONNECTING,  // no peer yet
    NET_PHASE_HELLO,       // hellos crossing
    NET_PHASE_SETUP,       // host: set-up sent, round trips measured; joiner: building the match
    NET_PHASE_STARTING,    // host: both ready, start time not reached; joiner: waiting for the start
    NET_PHASE_PLAYING,
    NET_PHASE_OVER,        // the match ended (see end); the last acknowledgements are exchanged
    NET_PHASE_DONE,        // over and finished with the peer
    NET_PHASE_FAILED       // no match: failure says why
};

enum net_end { NET_END_NONE, NET_END_QUIT_LOCAL, NET_END_QUIT_PEER, NET_END_DESYNC };

enum net_tick_result {
    NET_TICK_RUN,      // run the tick with these inputs
    NET_TICK_NOT_DUE,  // its time has not come
    NET_TICK_WAIT,     // due, but the peer's input is not in yet
    NET_TICK_PAUSED,   // a player paused the match
    NET_TICK_OVER      // no more ticks: the match ended or was won
};

enum net_peer_state { NET_PEER_OK, NET_PEER_SILENT, NET_PEER_GONE };

#define NET_SILENT_US 3000000LL      // reported as silent (counted from the peer's last send)
#define NET_TAKE_OVER_US 10000000LL  // gone: its tank gets idle input from then on
#define NET_SETUP_SILENT_US 60000000LL  // before the start: building a large map takes a while
#define NET_LINGER_US 3000000LL      // waiting for the last acknowledgements at the end
#define NET_RING 512                 // ticks of input kept per player
#define NET_MAX_EVENTS 1024          // events waiting for their tick
#define NET_DIGESTS 8                // own and peer digests kept for comparing
#define NET_PINGS 16                 // round trips measured before the start

struct net_event_entry {
    int side;
    uint32_t number;
    uint8_t event;
    uint32_t tick;
    int32_t value;
};

struct net_digest_entry {
    uint32_t tick;   // 0: empty
    uint64_t digest;
};

struct net_stats {
    uint32_t ticks_run = 0, ticks_waited = 0;
    int64_t longest_wait_us = 0, total_wait_us = 0;
    uint64_t bytes_sent = 0, bytes_received = 0;
    uint32_t packets_sent = 0, packets_received = 0;
    uint32_t packets_dropped = 0;  // malformed, out of range or out of place
    uint32_t resends = 0;          // input packets sent while no new input was due
};

struct net_session {
    int role = NET_HOST;
    net_link link;
    uint64_t proof = 0;
    int phase = NET_PHASE_CONNECTING;
    std::string failure;          // NET_PHASE_FAILED: why, as the player reads it
    int end = NET_END_NONE;
    uint32_t end_detail = 0;      // the tick of a desync
    int64_t now = 0;
    int64_t last_heard = 0, last_sent = 0;
    int64_t over_since = 0;

    // Before the start.
    bool hello_sent = false, hello_ok = false;
    std::vector<uint8_t> setup_out;  // host: the set-up to send
    bool setup_sent = false;
    std::vector<uint8_t> setup_in;   // joiner: the set-up received
    bool setup_received = false;
    bool local_ready = false, peer_ready = false;
    int pings_sent = 0, pongs = 0;
    int64_t ping_times[NET_PINGS] = {};
    int rtt_samples_ms[NET_PINGS] = {};
    int64_t next_ping = 0;
    int64_t start_time = 0;

    // The match.
    int delay = 0;
    int rate = NET_NORMAL_RATE;
    uint32_t next_tick = 0;          // ticks run
    uint32_t end_tick = UINT32_MAX;  // no tick at or after it runs (a quit)
    int64_t next_due = 0;
    bool waiting = false;            // the tick next_tick waited for input
    int64_t wait_start = 0;
    bool was_paused = false;
    bool alone = false;              // the peer is gone: its tank gets idle input
    bool quit_local = false;
    uint32_t local_quit_tick = UINT32_MAX, peer_quit_tick = UINT32_MAX;
    bool won = false;
    uint32_t won_tick = 0, peer_won_tick = UINT32_MAX;
    uint8_t local_inputs[NET_RING] = {};
    uint32_t local_count = 0;        // local bytes decided: ticks 0 .. local_count - 1
    uint8_t remote_inputs[NET_RING] = {};
    uint32_t remote_slot_tick[NET_RING] = {};  // the tick a slot holds, + 1 (0: empty)
    uint32_t remote_need[NET_RING] = {};       // events to hold before running it
    uint32_t remote_count = 0;       // remote bytes held: ticks 0 .. remote_count - 1
    uint32_t peer_ack = 0;           // the peer holds our bytes below this
    int peer_state = NET_PEER_OK;

    net_event_entry events[NET_MAX_EVENTS];
    int event_count = 0;
    uint32_t events_sent = 0, events_received = 0, peer_events_received = 0;

    net_digest_entry own_digests[NET_DIGESTS] = {};
    net_digest_entry peer_digests[NET_DIGESTS] = {};
    uint32_t last_digest_tick = 0;
    uint64_t last_digest = 0;

    // Round trip from the input packets' stamps.
    uint16_t peer_stamp = 0;
    int64_t peer_stamp_heard = -1;
    int rtt_ms = 0;                  // smoothed; 0 before the first measure

    net_stats stats;
};

// Starts a session over LINK; PROOF is this program's proof digest.
void net_start(net_session *s, int role, const net_link &link, uint64_t proof, int64_t now);

// Host: the set-up the joiner gets once the hellos agree.
void net_offer_setup(net_session *s, const uint8_t *setup, size_t size);
// Joiner: the set-up received (null before it came).
const std::vector<uint8_t> *net_setup(const net_session *s);
// This side's match is built: the host starts the match once both are.
void net_set_ready(net_session *s, int64_t now);

// Receives and handles whatever arrived, sends what is due (hello, pings,
// the start, an input packet when none went out for a tick), and applies
// the silence rules.  Call often: every frame, and every millisecond while
// waiting.
void net_poll(net_session *s, int64_t now);

// The next tick: due at NOW and both inputs in?  The first time a tick is
// tried, LOCAL_INPUT becomes this player's byte of tick + delay.  RUN fills
// INPUTS with both players' bytes (player 0 first); the caller runs the
// tick and then calls net_tick_done.
int net_next_tick(net_session *s, int64_t now, uint8_t local_input, uint8_t inputs[2]);
void net_tick_done(net_session *s, int64_t now);
// The world digest after tick TICK (a multiple of NET_DIGEST_TICKS).
void net_note_digest(net_session *s, uint32_t tick, uint64_t digest);
// Whether the digest after the tick that just ran is wanted.
bool net_wants_digest(const net_session *s);

// The local player's program keys.
void net_toggle_pause(net_session *s);     // pauses, or ends the pause (also one not reached yet)
void net_speed(net_session *s, int step);  // -1 or 1
void net_normal_speed(net_session *s);
void net_quit(net_session *s);             // ends the match at the first tick without local input
// The match was won after the tick that just ran: no more ticks.
void net_match_won(net_session *s);
// The player confirmed the lost peer: its tank gets idle input from now on
// (the computer takes it when its idle count runs out) and the match goes on alone.
void net_take_over(net_session *s);

// The tick rate the events have set, and whether the match stands paused now.
int net_rate(const net_session *s);
bool net_paused(const net_session *s);
int net_peer_state(const net_session *s, int64_t now);
int64_t net_silence_us(const net_session *s, int64_t now);

// The lines a player reads about the end of a session or its failure.
std::string net_end_text(const net_session *s);

// ---- ENet

// A link that waits for one player on PORT (0.0.0.0); a second player is
// refused politely.  Null with a message when the port cannot be had.
net_link *net_enet_host(int port, std::string *error);
// A link that connects to HOST:PORT.  Null with a message when the name
// cannot be resolved.
net_link *net_enet_join(const char *host, int port, std::string *error);
// What the link's socket sent and received: UDP payloads (the transport's
// headers and ours) and datagrams, each of which takes 28 bytes more on the
// wire (IPv4 and UDP headers).
struct net_traffic {
    uint64_t bytes_sent = 0, bytes_received = 0;
    uint64_t datagrams_sent = 0, datagrams_received = 0;
};
void net_enet_traffic(const net_link *link, net_traffic *traffic);
// Sends what is queued, says goodbye to the peer and frees the link.
void net_enet_destroy(net_link *link);

// "HOST", "HOST:PORT", "[V6]:PORT"-free: splits a --join argument; false
// with a message for a bad port or an empty host.
bool net_split_address(const char *text, std::string *host, int *port, std::string *error);

// ---- The proof: a digest of this build's game, from the pinned recordings
// run headless.  Equal proofs: the two programs play the same game.
// Clobbers the world and the generator's state: run it before a match is
// set up.  Allegro must be installed.
uint64_t net_proof();

#endif
