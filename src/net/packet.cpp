// Packets of the online match: writing them, and reading a datagram from a stranger.
#include "net/net_local.h"
#include "game/game.h"

#include <cstring>

/*
 * Every packet is one kind byte and the kind's fields at fixed places,
 * little-endian, so a datagram's length tells at once whether it can be a
 * packet of its kind: the reader demands the exact length (the input bytes
 * of a NET_INPUTS packet are counted by a byte of their own, at most
 * NET_MAX_INPUTS), then checks each field's range before anything is
 * copied out.  The set-up's bytes are not copied at all: the packet points
 * into the datagram, whose size the transport received, and the set-up's
 * own reader checks them again.
 */

#define HELLO_SIZE 16
#define INPUTS_HEADER_SIZE 37
#define EVENT_SIZE 14
#define PING_SIZE 9

static const uint8_t hello_mark[4] = {'Q', 'R', 'X', 'N'};

// The highest tick number a packet may name: far beyond any match (a year
// at 240 ticks per second), far from wrapping.
#define MAX_TICK 0x7fffffffu

static void put16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (uint8_t)(v >> 8 * i);
}

static void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (uint8_t)(v >> 8 * i);
}

static uint16_t get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

static uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint64_t get64(const uint8_t *p)
{
    return (uint64_t)get32(p) | (uint64_t)get32(p + 4) << 32;
}

int net_channel_of(int kind)
{
    return kind == NET_INPUTS || kind == NET_PING || kind == NET_PONG ? NET_CHANNEL_INPUTS
                                                                      : NET_CHANNEL_EVENTS;
}

static bool event_in_range(uint8_t event, uint32_t tick, int32_t value)
{
    if (event < NET_EVENT_PAUSE || event >= NET_EVENT_KINDS || tick > MAX_TICK)
        return false;
    if (event == NET_EVENT_SPEED)
        return value == -1 || value == 1;
    return value == 0;
}

static bool inputs_in_range(const net_packet &p)
{
    if (p.count > NET_MAX_INPUTS || p.delay < 1 || p.delay > NET_MAX_DELAY)
        return false;
    if (p.first_tick > MAX_TICK - NET_MAX_INPUTS || p.ack > MAX_TICK || p.digest_tick > MAX_TICK)
        return false;
    if (p.digest_tick % NET_DIGEST_TICKS != 0)
        return false;
    for (int i = 0; i < p.count; i++)
        if (p.inputs[i] & ~INPUT_BITS)
            return false;
    return true;
}

size_t net_encode(const net_packet &p, uint8_t *out, size_t capacity)
{
    size_t n;
    switch (p.kind) {
    case NET_HELLO:
        n = HELLO_SIZE;
        if (capacity < n || p.role > NET_JOINER)
            return 0;
        memcpy(out + 1, hello_mark, 4);
        put16(out + 5, p.version);
        put64(out + 7, p.proof);
        out[15] = p.role;
        break;
    case NET_REFUSE:
        n = 2;
        if (capacity < n || p.refusal < NET_REFUSE_FULL || p.refusal >= NET_REFUSE_KINDS)
            return 0;
        out[1] = p.refusal;
        break;
    case NET_PING:
    case NET_PONG:
        n = PING_SIZE;
        if (capacity < n)
            return 0;
        put32(out + 1, p.ping_id);
        put32(out + 5, p.ping_stamp);
        break;
    case NET_SETUP:
        n = 1 + p.setup_size;
        if (capacity < n || p.setup_size < 1 || p.setup_size > (size_t)NET_MAX_SETUP_BYTES)
            return 0;
        memcpy(out + 1, p.setup, p.setup_size);
        break;
    case NET_READY:
        n = 1;
        if (capacity < n)
            return 0;
        break;
    case NET_START:
        n = 2;
        if (capacity < n || p.delay < 1 || p.delay > NET_MAX_DELAY)
            return 0;
        out[1] = p.delay;
        break;
    case NET_INPUTS:
        n = INPUTS_HEADER_SIZE + p.count;
        if (capacity < n || !inputs_in_range(p))
            return 0;
        out[1] = p.delay;
        put32(out + 2, p.first_tick);
        out[6] = p.count;
        put32(out + 7, p.ack);
        put32(out + 11, p.events_sent);
        put32(out + 15, p.events_received);
        put32(out + 19, p.digest_tick);
        put64(out + 23, p.digest);
        put16(out + 31, p.stamp);
        put16(out + 33, p.echo);
        put16(out + 35, p.echo_age);
        memcpy(out + INPUTS_HEADER_SIZE, p.inputs, p.count);
        break;
    case NET_EVENT:
        n = EVENT_SIZE;
        if (capacity < n || !event_in_range(p.event, p.tick, p.value))
            return 0;
        put32(out + 1, p.event_number);
        out[5] = p.event;
        put32(out + 6, p.tick);
        put32(out + 10, (uint32_t)p.value);
        break;
    default:
        return 0;
    }
    out[0] = (uint8_t)p.kind;
    return n;
}

bool net_parse(const uint8_t *data, size_t size, int channel, net_packet *p)
{
    *p = net_packet();
    if (!data || size < 1)
        return false;
    int kind = data[0];
    if (kind < NET_HELLO || kind >= NET_KINDS || channel != net_channel_of(kind))
        return false;
    p->kind = kind;
    bool ok = false;
    switch (kind) {
    case NET_HELLO:
        // The mark and the version stand first in every version's hello.
        if (size < 7 || memcmp(data + 1, hello_mark, 4) != 0)
            break;
        p->version = get16(data + 5);
        if (p->version != NET_PROTOCOL_VERSION) {
            ok = true;
            break;
        }
        if (size != HELLO_SIZE || data[15] > NET_JOINER)
            break;
        p->proof = get64(data + 7);
        p->role = data[15];
        ok = true;
        break;
    case NET_REFUSE:
        p->refusal = size == 2 ? data[1] : 0;
        ok = p->refusal >= NET_REFUSE_FULL && p->refusal < NET_REFUSE_KINDS;
        break;
    case NET_PING:
    case NET_PONG:
        if (size != PING_SIZE)
            break;
        p->ping_id = get32(data + 1);
        p->ping_stamp = get32(data + 5);
        ok = true;
        break;
    case NET_SETUP:
        if (size < 2 || size - 1 > (size_t)NET_MAX_SETUP_BYTES)
            break;
        p->setup = data + 1;
        p->setup_size = size - 1;
        ok = true;
        break;
    case NET_READY:
        ok = size == 1;
        break;
    case NET_START:
        ok = size == 2 && data[1] >= 1 && data[1] <= NET_MAX_DELAY;
        if (ok)
            p->delay = data[1];
        break;
    case NET_INPUTS:
        if (size < INPUTS_HEADER_SIZE || size != INPUTS_HEADER_SIZE + (size_t)data[6] ||
            data[6] > NET_MAX_INPUTS)
            break;
        p->delay = data[1];
        p->first_tick = get32(data + 2);
        p->count = data[6];
        p->ack = get32(data + 7);
        p->events_sent = get32(data + 11);
        p->events_received = get32(data + 15);
        p->digest_tick = get32(data + 19);
        p->digest = get64(data + 23);
        p->stamp = get16(data + 31);
        p->echo = get16(data + 33);
        p->echo_age = get16(data + 35);
        memcpy(p->inputs, data + INPUTS_HEADER_SIZE, p->count);
        ok = inputs_in_range(*p);
        break;
    case NET_EVENT:
        if (size != EVENT_SIZE)
            break;
        p->event_number = get32(data + 1);
        p->event = data[5];
        p->tick = get32(data + 6);
        p->value = (int32_t)get32(data + 10);
        ok = event_in_range(p->event, p->tick, p->value);
        break;
    }
    if (!ok)
        *p = net_packet();
    return ok;
}
