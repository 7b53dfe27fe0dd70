// A stand-in for another build of the game on the network, for the online end-to-end tests.
#include "net/net_local.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

/*
 * Usage: net_peer --host PORT PROOF | --join HOST[:PORT] PROOF
 *
 * Speaks the game's protocol over ENet with the proof digest PROOF (a
 * hexadecimal number), as a program of another build would: it waits for
 * or joins a player, and prints how the session ended ("refused: ..." with
 * the reason, or "over") on standard output.  A host offers a set-up of a
 * few bytes.  It gives up after 60 seconds.
 */

static int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int main(int argc, char **argv)
{
    if (argc != 4 || (strcmp(argv[1], "--host") != 0 && strcmp(argv[1], "--join") != 0)) {
        fprintf(stderr, "usage: net_peer --host PORT PROOF | --join HOST[:PORT] PROOF\n");
        return 2;
    }
    bool hosting = strcmp(argv[1], "--host") == 0;
    uint64_t proof = strtoull(argv[3], nullptr, 16);
    std::string error, host;
    int port = atoi(argv[2]);
    net_link *link = nullptr;
    if (hosting) {
        link = net_enet_host(port, &error);
    } else if (net_split_address(argv[2], &host, &port, &error)) {
        link = net_enet_join(host.c_str(), port, &error);
    }
    if (!link) {
        fprintf(stderr, "net_peer: %s\n", error.c_str());
        return 1;
    }
    net_session s;
    net_start(&s, hosting ? NET_HOST : NET_JOINER, *link, proof, now_us());
    if (hosting) {
        const uint8_t setup[] = {'s', 'e', 't', 'u', 'p'};
        net_offer_setup(&s, setup, sizeof setup);
        net_set_ready(&s, now_us());
        printf("waiting on %d\n", port);
        fflush(stdout);
    }
    int64_t start = now_us();
    while (s.phase != NET_PHASE_FAILED && s.phase < NET_PHASE_SETUP && now_us() - start < 60000000) {
        net_poll(&s, now_us());
        usleep(1000);
    }
    if (s.phase == NET_PHASE_FAILED)
        printf("refused: %s\n", net_end_text(&s).c_str());
    else
        printf("over: phase %d\n", s.phase);
    fflush(stdout);
    net_enet_destroy(link);
    return s.phase == NET_PHASE_FAILED ? 0 : 1;
}
