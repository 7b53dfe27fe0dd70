/* A UDP relay on 127.0.0.1 that delays datagrams and loses some, for the online end-to-end test.
 *
 * Usage: udp_relay LISTEN_PORT TARGET_PORT DELAY_MS LOSS_PERCENT SEED
 *
 * The first address that sends to LISTEN_PORT is the client; its datagrams
 * go to 127.0.0.1:TARGET_PORT, and what comes back goes to the client, each
 * way DELAY_MS later, LOSS_PERCENT of them not at all (from a generator of
 * its own seeded with SEED, so a run repeats).  It ends by itself after ten
 * minutes, or when its parent has gone.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define MAX_HELD 4096
#define MAX_DATAGRAM 65536
#define LIFETIME_MS (10 * 60 * 1000)

struct held {
    long long due;
    int toward_client;
    size_t size;
    unsigned char *bytes;
};

static struct held held[MAX_HELD];
static int held_count;
static unsigned long long random_state;

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static double next_random(void)
{
    random_state ^= random_state << 13;
    random_state ^= random_state >> 7;
    random_state ^= random_state << 17;
    return (double)(random_state >> 11) / (double)(1ULL << 53);
}

static int udp_socket(int port)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    if (s < 0 || bind(s, (struct sockaddr *)&a, sizeof a) != 0) {
        perror("udp_relay: bind");
        exit(1);
    }
    return s;
}

int main(int argc, char **argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: udp_relay LISTEN_PORT TARGET_PORT DELAY_MS LOSS_PERCENT SEED\n");
        return 2;
    }
    int listen_port = atoi(argv[1]), target_port = atoi(argv[2]);
    long long delay = atoll(argv[3]);
    double loss = atof(argv[4]) / 100.0;
    random_state = 0x9e3779b97f4a7c15ULL ^ (unsigned long long)atoll(argv[5]);
    pid_t parent = getppid();

    int front = udp_socket(listen_port);  /* the client's side */
    int back = udp_socket(0);             /* toward the target */
    struct sockaddr_in target, client;
    memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons((unsigned short)target_port);
    int have_client = 0;
    long long start = now_ms();
    static unsigned char buffer[MAX_DATAGRAM];
    unsigned long forwarded = 0, lost = 0;

    while (now_ms() - start < LIFETIME_MS && getppid() == parent) {
        struct pollfd fds[2] = {{front, POLLIN, 0}, {back, POLLIN, 0}};
        int timeout = 50;
        for (int i = 0; i < held_count; i++) {
            long long left = held[i].due - now_ms();
            if (left < timeout)
                timeout = left < 0 ? 0 : (int)left;
        }
        poll(fds, 2, timeout);
        for (int f = 0; f < 2; f++) {
            if (!(fds[f].revents & POLLIN))
                continue;
            struct sockaddr_in from;
            socklen_t from_size = sizeof from;
            ssize_t n = recvfrom(fds[f].fd, buffer, sizeof buffer, 0, (struct sockaddr *)&from, &from_size);
            if (n < 0)
                continue;
            if (f == 0 && !have_client) {
                client = from;
                have_client = 1;
            }
            if (f == 0 && (from.sin_port != client.sin_port || from.sin_addr.s_addr != client.sin_addr.s_addr))
                continue;  /* a second client is none of this relay's business */
            if (next_random() < loss || held_count == MAX_HELD) {
                lost++;
                continue;
            }
            struct held *h = &held[held_count];
            h->bytes = malloc((size_t)n ? (size_t)n : 1);
            if (!h->bytes)
                continue;
            memcpy(h->bytes, buffer, (size_t)n);
            h->size = (size_t)n;
            h->due = now_ms() + delay;
            h->toward_client = f == 1;
            held_count++;
        }
        long long now = now_ms();
        for (int i = 0; i < held_count;) {
            if (held[i].due > now) {
                i++;
                continue;
            }
            if (held[i].toward_client)
                sendto(front, held[i].bytes, held[i].size, 0, (struct sockaddr *)&client, sizeof client);
            else
                sendto(back, held[i].bytes, held[i].size, 0, (struct sockaddr *)&target, sizeof target);
            forwarded++;
            free(held[i].bytes);
            held[i] = held[--held_count];
        }
    }
    fprintf(stderr, "udp_relay: %lu datagrams forwarded, %lu lost\n", forwarded, lost);
    return 0;
}
