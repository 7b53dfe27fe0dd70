// The network's own: the packets and their codec, the simulated link, the choice of the input delay and ENet's start.
#ifndef QUARRIX_NET_LOCAL_H
#define QUARRIX_NET_LOCAL_H

#include "net/net.h"

// ---- Packets: one byte of kind, then the kind's fields, little-endian.

enum net_kind {
    NET_HELLO = 1,  // both: "QRXN", protocol version, proof digest, role
    NET_REFUSE,     // host to a player it does not take: the reason
    NET_PING,       // host before the start: an id and a time stamp
    NET_PONG,       // joiner: the ping's id and stamp
    NET_SETUP,      // host: the match's set-up, a recording's header
    NET_READY,      // joiner: its match is built
    NET_START,      // host: the input delay; the match starts
    NET_INPUTS,     // both: input bytes, acknowledgements, stamps, a digest
    NET_EVENT,      // both: a numbered event of the match
    NET_KINDS
};

enum net_event_kind {
    NET_EVENT_PAUSE = 1,    // the match stops before tick `tick`
    NET_EVENT_RESUME,       // ends the pause at `tick`
    NET_EVENT_SPEED,        // the tick rate moves by `value` (-1 or 1) before `tick`
    NET_EVENT_NORMAL_SPEED, // the tick rate is 30 again before `tick`
    NET_EVENT_QUIT,         // the sender left: the match ends before `tick`
    NET_EVENT_WON,          // the match was won after tick `tick`
    NET_EVENT_DESYNC,       // the worlds differed after tick `tick`
    NET_EVENT_KINDS
};

enum net_refusal { NET_REFUSE_FULL = 1, NET_REFUSE_KINDS };

struct net_packet {
    int kind = 0;
    // NET_HELLO
    uint16_t version = 0;
    uint64_t proof = 0;
    uint8_t role = 0;
    // NET_REFUSE
    uint8_t refusal = 0;
    // NET_PING, NET_PONG
    uint32_t ping_id = 0, ping_stamp = 0;
    // NET_SETUP: the bytes inside the datagram parsed
    const uint8_t *setup = nullptr;
    size_t setup_size = 0;
    // NET_START, NET_INPUTS
    uint8_t delay = 0;
    // NET_INPUTS: the sender's bytes of ticks first_tick .. first_tick + count - 1
    uint32_t first_tick = 0;
    uint8_t count = 0;
    uint8_t inputs[NET_MAX_INPUTS] = {};
    uint32_t ack = 0;              // the sender holds the receiver's bytes of every tick below
    uint32_t events_sent = 0;      // events the sender had sent when it made the packet
    uint32_t events_received = 0;  // the receiver's events the sender holds
    uint32_t digest_tick = 0;      // 0: no digest yet
    uint64_t digest = 0;
    uint16_t stamp = 0, echo = 0, echo_age = 0;  // milliseconds; echo_age 0xffff: nothing to echo
    // NET_EVENT
    uint32_t event_number = 0;
    uint8_t event = 0;
    uint32_t tick = 0;
    int32_t value = 0;
};

// Writes P into OUT; its size, or 0 when it does not fit in CAPACITY or
// holds a field out of range.
size_t net_encode(const net_packet &p, uint8_t *out, size_t capacity);

// Reads a datagram received on CHANNEL.  False for anything but a packet
// of a known kind on its own channel, of exactly its kind's length, with
// every field in range; P then holds nothing to use.  A hello of another
// protocol version is read as far as its version, so the refusal can
// name it.
bool net_parse(const uint8_t *data, size_t size, int channel, net_packet *p);

// The channel a kind of packet travels on.
int net_channel_of(int kind);

// The input delay for a round trip of RTT_MS at RATE ticks per second: one
// way plus one packet period (a lost packet made good by the next), in
// ticks, 2 .. NET_MAX_DELAY.
int net_choose_delay(int rtt_ms, int rate);

// ---- Simulated link: two ends of a network with delay, jitter, loss,
// duplication and reordering, on a virtual clock (tests and measurements).

struct net_sim_way {
    int delay_ms = 50;        // one way
    int jitter_ms = 0;        // uniform, plus or minus
    double loss = 0;          // of each datagram, and of each try of a reliable one
    double duplicate = 0;     // unreliable datagrams that arrive twice
    double reorder = 0;       // unreliable datagrams held back by up to another delay
};

struct net_sim_datagram {
    int64_t arrival;
    uint64_t order;           // for equal arrivals and the reliable channel's order
    int channel;
    std::vector<uint8_t> bytes;
};

struct net_sim_end {
    struct net_sim *sim;
    int side;
};

struct net_sim {
    net_sim_way way[2];           // way[0]: from end 0 to end 1
    uint64_t random_state = 1;
    int64_t now = 0;              // microseconds
    bool up[2] = {false, false};  // each end: connected (an end closed or cut is down)
    bool cut = false;             // the wire cut: nothing more arrives
    std::vector<net_sim_datagram> in_flight[2];  // toward end 0, end 1
    int64_t reliable_last[2] = {0, 0};           // the reliable channel keeps its order
    uint64_t order = 0;
    std::vector<uint8_t> received[2];            // the datagram handed out last
    uint64_t wire_bytes[2] = {0, 0};             // sent by each end, with 40 bytes of headers each
    uint32_t datagrams[2] = {0, 0};
    net_sim_end ends[2];
};

// Both ends up and empty; SEED seeds the network's own random numbers.
void net_sim_start(net_sim *sim, uint64_t seed);
// The link of end 0 or 1.
net_link net_sim_link(net_sim *sim, int side);

// Starts ENet (once); false when it cannot.
bool net_enet_init(std::string *error);
// The UDP port the link listens on (a host made for port 0 gets one of the system's).
int net_enet_port(const net_link *link);

#endif
