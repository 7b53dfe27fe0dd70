// The link over ENet: a host that takes one player and refuses the next, or a player joining it.
#include "net/net_local.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>

/*
 * ENet carries the two channels: input packets unreliable and sequenced
 * (an older one arriving after a newer is dropped, which loses nothing: the
 * newer repeats its bytes), everything else reliable and in order.  The
 * host listens with room for two peers: the first to connect plays, a
 * second gets NET_REFUSE and is disconnected once it has it.  The
 * transport's own time-out is set beyond the session's silence rules, and
 * its packet throttle never falls, so it drops no input packet of ours on
 * a link whose round trip varies.  The largest packet either side accepts
 * is the largest set-up.  The link reads ENet's events only when the
 * session asks for a datagram; the packet handed out is freed at the next
 * call.
 */

#define PEER_TIMEOUT_MS 60000
#define GOODBYE_MS 1000

struct enet_link {
    net_link link;
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;   // the player
    bool hosting = false;
    int state = NET_LINK_WAITING;
    bool closing = false;
    ENetPacket *held = nullptr;
    uint64_t sent = 0, received = 0;
    uint64_t datagrams_sent = 0, datagrams_received = 0;
};

static void count_traffic(enet_link *e)
{
    e->sent += e->host->totalSentData;
    e->received += e->host->totalReceivedData;
    e->datagrams_sent += e->host->totalSentPackets;
    e->datagrams_received += e->host->totalReceivedPackets;
    e->host->totalSentData = 0;
    e->host->totalReceivedData = 0;
    e->host->totalSentPackets = 0;
    e->host->totalReceivedPackets = 0;
}

static void set_up_peer(ENetPeer *peer)
{
    enet_peer_timeout(peer, 0, PEER_TIMEOUT_MS, PEER_TIMEOUT_MS);
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                 ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}

static void refuse(ENetPeer *peer)
{
    net_packet p;
    p.kind = NET_REFUSE;
    p.refusal = NET_REFUSE_FULL;
    uint8_t buffer[8];
    size_t n = net_encode(p, buffer, sizeof buffer);
    ENetPacket *packet = enet_packet_create(buffer, n, ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(peer, NET_CHANNEL_EVENTS, packet) < 0)
        enet_packet_destroy(packet);
    enet_peer_disconnect_later(peer, 0);
}

// Handles one event of the transport; a packet of the player's is returned, to be handed out.
static ENetPacket *handle_event(enet_link *e, const ENetEvent &event)
{
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (e->hosting && (e->peer || e->closing)) {
            refuse(event.peer);
        } else if (!e->closing) {
            e->peer = event.peer;
            set_up_peer(event.peer);
            e->state = NET_LINK_UP;
        }
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer == e->peer) {
            e->peer = nullptr;
            e->state = NET_LINK_DOWN;
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (event.peer == e->peer && e->state == NET_LINK_UP)
            return event.packet;
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
    return nullptr;
}

static const uint8_t *enet_receive(void *context, int *channel, size_t *size)
{
    enet_link *e = static_cast<enet_link *>(context);
    if (e->held) {
        enet_packet_destroy(e->held);
        e->held = nullptr;
    }
    ENetEvent event;
    while (enet_host_service(e->host, &event, 0) > 0) {
        ENetPacket *packet = handle_event(e, event);
        if (packet) {
            e->held = packet;
            *channel = event.channelID;
            *size = packet->dataLength;
            count_traffic(e);
            return packet->data;
        }
    }
    count_traffic(e);
    return nullptr;
}

static int enet_state(void *context)
{
    enet_link *e = static_cast<enet_link *>(context);
    // Waiting for the player: the events are read up to its arrival, and
    // whatever it sends with it stays queued for enet_receive.
    ENetEvent event;
    while (e->state == NET_LINK_WAITING && enet_host_service(e->host, &event, 0) > 0) {
        ENetPacket *stray = handle_event(e, event);
        if (stray)
            enet_packet_destroy(stray);
    }
    count_traffic(e);
    return e->state;
}

static bool enet_send(void *context, int channel, const uint8_t *data, size_t size)
{
    enet_link *e = static_cast<enet_link *>(context);
    if (!e->peer || e->state != NET_LINK_UP || channel < 0 || channel >= NET_CHANNELS)
        return false;
    ENetPacket *packet =
        enet_packet_create(data, size, channel == NET_CHANNEL_EVENTS ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet)
        return false;
    if (enet_peer_send(e->peer, (enet_uint8)channel, packet) < 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

static void enet_flush(void *context)
{
    enet_link *e = static_cast<enet_link *>(context);
    enet_host_flush(e->host);
    count_traffic(e);
}

static void enet_close(void *context)
{
    enet_link *e = static_cast<enet_link *>(context);
    e->closing = true;
    if (e->peer && e->state == NET_LINK_UP)
        enet_peer_disconnect_later(e->peer, 0);
    e->state = NET_LINK_DOWN;
}

static enet_link *new_link(ENetHost *host, bool hosting)
{
    enet_link *e = new enet_link();
    e->host = host;
    e->hosting = hosting;
    host->maximumPacketSize = (size_t)NET_MAX_SETUP_BYTES + 16;
    e->link.context = e;
    e->link.state = enet_state;
    e->link.send = enet_send;
    e->link.receive = enet_receive;
    e->link.flush = enet_flush;
    e->link.close = enet_close;
    return e;
}

bool net_enet_init(std::string *error)
{
    static bool done;
    if (done)
        return true;
    if (enet_initialize() != 0) {
        *error = "Cannot start the network library (ENet).";
        return false;
    }
    atexit(enet_deinitialize);
    done = true;
    return true;
}

net_link *net_enet_host(int port, std::string *error)
{
    if (!net_enet_init(error))
        return nullptr;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = (enet_uint16)port;
    ENetHost *host = enet_host_create(&address, 2, NET_CHANNELS, 0, 0);
    if (!host) {
        char text[160];
        snprintf(text, sizeof text, "Cannot wait for a player on UDP port %d: the port is in use or "
                 "may not be opened.", port);
        *error = text;
        return nullptr;
    }
    return &new_link(host, true)->link;
}

net_link *net_enet_join(const char *name, int port, std::string *error)
{
    if (!net_enet_init(error))
        return nullptr;
    ENetAddress address;
    if (enet_address_set_host(&address, name) != 0) {
        *error = std::string("Cannot find the host ") + name + ".";
        return nullptr;
    }
    address.port = (enet_uint16)port;
    ENetHost *host = enet_host_create(nullptr, 1, NET_CHANNELS, 0, 0);
    if (!host) {
        *error = "Cannot open a UDP socket.";
        return nullptr;
    }
    enet_link *e = new_link(host, false);
    e->peer = enet_host_connect(host, &address, NET_CHANNELS, 0);
    if (!e->peer) {
        enet_host_destroy(host);
        delete e;
        *error = "Cannot start a connection.";
        return nullptr;
    }
    return &e->link;
}

int net_enet_port(const net_link *link)
{
    return static_cast<enet_link *>(link->context)->host->address.port;
}

void net_enet_traffic(const net_link *link, net_traffic *t)
{
    enet_link *e = static_cast<enet_link *>(link->context);
    count_traffic(e);
    t->bytes_sent = e->sent;
    t->bytes_received = e->received;
    t->datagrams_sent = e->datagrams_sent;
    t->datagrams_received = e->datagrams_received;
}

void net_enet_destroy(net_link *link)
{
    if (!link)
        return;
    enet_link *e = static_cast<enet_link *>(link->context);
    if (e->held) {
        enet_packet_destroy(e->held);
        e->held = nullptr;
    }
    // A peer still there is told goodbye; its answer is waited for a moment.
    if (e->peer && e->state == NET_LINK_UP)
        enet_peer_disconnect_later(e->peer, 0);
    if (e->peer) {
        ENetEvent event;
        enet_uint32 start = enet_time_get();
        while (enet_time_get() - start < GOODBYE_MS && enet_host_service(e->host, &event, 10) >= 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == e->peer)
                break;
        }
    }
    enet_host_flush(e->host);
    enet_host_destroy(e->host);
    delete e;
}

bool net_split_address(const char *text, std::string *host, int *port, std::string *error)
{
    std::string s = text ? text : "";
    *port = NET_DEFAULT_PORT;
    size_t colon = s.rfind(':');
    if (colon != std::string::npos && s.find(':') != colon) {
        *error = "The address " + s + " looks like an IPv6 address; the game's network speaks IPv4 only.";
        return false;
    }
    if (colon != std::string::npos) {
        std::string digits = s.substr(colon + 1);
        s = s.substr(0, colon);
        long value = 0;
        bool ok = !digits.empty() && digits.size() <= 5;
        for (size_t i = 0; ok && i < digits.size(); i++) {
            ok = digits[i] >= '0' && digits[i] <= '9';
            value = value * 10 + (digits[i] - '0');
        }
        if (!ok || value < 1 || value > 65535) {
            *error = "The port " + digits + " is no port number (1 to 65535).";
            return false;
        }
        *port = (int)value;
    }
    if (s.empty()) {
        *error = "No host to join: give its name or address, as in --join 192.168.1.20.";
        return false;
    }
    *host = s;
    return true;
}
