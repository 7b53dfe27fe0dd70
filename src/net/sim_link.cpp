// A simulated network between two sessions in one process, on a virtual clock.
#include "net/net_local.h"

/*
 * Each datagram gets its arrival time when it is sent: the way's delay
 * plus or minus its jitter, or never when it is lost; some arrive twice or
 * are held back by up to another delay, which reorders them.  The
 * reliable channel models the transport's retries: each try may be lost,
 * the next goes out after a timeout of a round trip plus four jitters that
 * doubles with every try, and a datagram never arrives before the one
 * sent before it.  An end that closes sends a goodbye behind its reliable
 * datagrams; the other end goes down when it arrives.  The clock is
 * sim->now, which the caller moves.  Each datagram counts 40 bytes of
 * headers on the wire besides its own: IPv4 20, UDP 8, and the transport's
 * 12 (its header and one command header).
 */

#define WIRE_HEADERS 40
#define GOODBYE -1

static double next_random(net_sim *sim)
{
    uint64_t x = sim->random_state;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    sim->random_state = x;
    return (double)(x >> 11) / (double)(1ULL << 53);
}

static int64_t one_way(net_sim *sim, const net_sim_way &w)
{
    int64_t jitter = w.jitter_ms ? (int64_t)((next_random(sim) * 2 - 1) * w.jitter_ms * 1000) : 0;
    int64_t t = (int64_t)w.delay_ms * 1000 + jitter;
    return t < 0 ? 0 : t;
}

static void put(net_sim *sim, int to, int64_t arrival, int channel, const uint8_t *data, size_t size)
{
    net_sim_datagram d;
    d.arrival = arrival;
    d.order = sim->order++;
    d.channel = channel;
    d.bytes.assign(data, data + size);
    sim->in_flight[to].push_back(d);
}

static bool sim_send(void *context, int channel, const uint8_t *data, size_t size)
{
    net_sim_end *end = static_cast<net_sim_end *>(context);
    net_sim *sim = end->sim;
    int from = end->side, to = 1 - from;
    if (!sim->up[from])
        return false;
    const net_sim_way &w = sim->way[from];
    sim->wire_bytes[from] += size + WIRE_HEADERS;
    sim->datagrams[from]++;
    if (channel == NET_CHANNEL_EVENTS) {
        int64_t t = sim->now;
        int64_t timeout = (2 * (int64_t)w.delay_ms + 4 * (int64_t)w.jitter_ms + 20) * 1000;
        while (next_random(sim) < w.loss) {
            t += timeout;
            timeout *= 2;
            sim->wire_bytes[from] += size + WIRE_HEADERS;
            sim->datagrams[from]++;
        }
        int64_t arrival = t + one_way(sim, w);
        if (arrival <= sim->reliable_last[to])
            arrival = sim->reliable_last[to] + 1;
        sim->reliable_last[to] = arrival;
        if (!sim->cut)
            put(sim, to, arrival, channel, data, size);
        return true;
    }
    if (sim->cut || next_random(sim) < w.loss)
        return true;
    int copies = next_random(sim) < w.duplicate ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        int64_t arrival = sim->now + one_way(sim, w);
        if (next_random(sim) < w.reorder)
            arrival += (int64_t)(next_random(sim) * w.delay_ms * 1000);
        put(sim, to, arrival, channel, data, size);
    }
    return true;
}

static const uint8_t *sim_receive(void *context, int *channel, size_t *size)
{
    net_sim_end *end = static_cast<net_sim_end *>(context);
    net_sim *sim = end->sim;
    std::vector<net_sim_datagram> &queue = sim->in_flight[end->side];
    while (sim->up[end->side]) {
        size_t first = queue.size();
        for (size_t i = 0; i < queue.size(); i++) {
            const net_sim_datagram &d = queue[i];
            if (d.arrival <= sim->now &&
                (first == queue.size() || d.arrival < queue[first].arrival ||
                 (d.arrival == queue[first].arrival && d.order < queue[first].order)))
                first = i;
        }
        if (first == queue.size())
            return nullptr;
        net_sim_datagram d = queue[first];
        queue.erase(queue.begin() + (long)first);
        if (d.channel == GOODBYE) {
            sim->up[end->side] = false;
            return nullptr;
        }
        sim->received[end->side] = d.bytes;
        *channel = d.channel;
        *size = d.bytes.size();
        return sim->received[end->side].data();
    }
    return nullptr;
}

static int sim_state(void *context)
{
    net_sim_end *end = static_cast<net_sim_end *>(context);
    return end->sim->up[end->side] ? NET_LINK_UP : NET_LINK_DOWN;
}

static void sim_flush(void *)
{
}

static void sim_close(void *context)
{
    net_sim_end *end = static_cast<net_sim_end *>(context);
    net_sim *sim = end->sim;
    int from = end->side, to = 1 - from;
    if (!sim->up[from])
        return;
    sim->up[from] = false;
    sim->in_flight[from].clear();
    int64_t arrival = sim->now + one_way(sim, sim->way[from]);
    if (arrival <= sim->reliable_last[to])
        arrival = sim->reliable_last[to] + 1;
    if (!sim->cut)
        put(sim, to, arrival, GOODBYE, nullptr, 0);
}

void net_sim_start(net_sim *sim, uint64_t seed)
{
    net_sim_way ways[2] = {sim->way[0], sim->way[1]};
    *sim = net_sim();
    sim->way[0] = ways[0];
    sim->way[1] = ways[1];
    sim->random_state = seed ? seed : 1;
    sim->up[0] = sim->up[1] = true;
    for (int side = 0; side < 2; side++) {
        sim->ends[side].sim = sim;
        sim->ends[side].side = side;
    }
}

net_link net_sim_link(net_sim *sim, int side)
{
    net_link link;
    link.context = &sim->ends[side];
    link.state = sim_state;
    link.send = sim_send;
    link.receive = sim_receive;
    link.flush = sim_flush;
    link.close = sim_close;
    return link;
}
