// Online play in the game: --host and --join, the proof and the set-up, the loop in lockstep, its end.
#include "main/main_local.h"
#include "system/system.h"
#include "draw/draw.h"
#include "game/game.h"
#include "net/net.h"
#include "replay/replay.h"

#include <allegro.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/*
 * The host plays red and the joining player blue, each in a window of its
 * own with the split screen as always; on either machine both tanks' keys
 * (and pads) drive that machine's own tank.  The match is the host's: its
 * set-up (seed, map, hour, lighting, base building, goal) travels to the
 * joiner as a recording's header, and both programs start it with
 * begin_match as start-up starts any other.  The intro is skipped and a
 * won match offers no rematch.
 *
 * Before the match is chosen each program runs the proof (net_proof); the
 * joiner then connects and waits for the host's set-up, the host shows
 * that it waits for a player once its own match has begun.  In play the
 * session decides when a tick runs and with which input bytes: the tank
 * update reads them from here, and a recording records them, so both
 * machines record the same bytes.  Pause and the speed keys act on both
 * machines at one tick; F12, F3, gamma and volume stay local.  Escape,
 * the close button and a signal end the match on both machines at one
 * tick.  A silent peer is reported on the screen; after 10 seconds, or
 * when the player presses Return, its tank gets idle input and the match
 * goes on here alone (the computer takes the tank when its idle count runs
 * out).
 *
 * Nothing here runs without --host or --join.
 */

enum { OFFLINE = -1 };

static int role = OFFLINE;
static std::string join_host;
static int port = NET_DEFAULT_PORT;

static net_session session;
static net_link *enet;  // the ENet link under the session
static match_setup host_setup;  // the joiner: the match the host sent
static uint8_t tick_inputs[2];
static bool quitting;
static int64_t play_started;

static int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

static const char *peer_colour()
{
    return role == NET_HOST ? "blue" : "red";
}

static bool all_digits(const char *s)
{
    if (!*s)
        return false;
    for (; *s; s++)
        if (!isdigit((unsigned char)*s))
            return false;
    return true;
}

static void bad_option(const char *why)
{
    fprintf(stderr, "%s\n", why);
    fprintf(stderr, "usage: quarrix [--record FILE | --play FILE | --verify FILE | --export-map FILE.bmp]\n"
                    "       quarrix --host [PORT] | --join HOST[:PORT] [--record FILE]\n");
    exit(2);
}

void online_command_line(int *argc, char **argv)
{
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--host") == 0 || strcmp(a, "--join") == 0) {
            if (role != OFFLINE)
                bad_option("Give --host or --join once.");
            if (a[2] == 'h') {
                role = NET_HOST;
                if (i + 1 < *argc && all_digits(argv[i + 1])) {
                    long p = strlen(argv[i + 1]) <= 5 ? atol(argv[++i]) : 0;
                    if (p < 1 || p > 65535)
                        bad_option("The port to wait on must be a number from 1 to 65535.");
                    port = (int)p;
                }
            } else {
                role = NET_JOINER;
                std::string error;
                if (i + 1 >= *argc)
                    bad_option("--join needs the host to join: --join HOST[:PORT].");
                if (!net_split_address(argv[++i], &join_host, &port, &error))
                    bad_option(error.c_str());
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    if (role == OFFLINE)
        return;
    *argc = kept;
    argv[kept] = nullptr;
    // Online, only --record goes with it.
    if (kept != 1 && !(kept == 3 && strcmp(argv[1], "--record") == 0))
        bad_option("Online play goes only with --record FILE.");
}

bool online()
{
    return role != OFFLINE;
}

bool online_joining()
{
    return role == NET_JOINER;
}

static void close_link()
{
    net_enet_destroy(enet);
    enet = nullptr;
}

// A screen of the way to the match: up to three centred lines over black.
static void waiting_screen(const char *title, const char *first, const char *second, const char *third)
{
    set_window_title(title);
    clear_bitmap(screen);
    const char *lines[3] = {first, second, third};
    for (int i = 0; i < 3; i++)
        if (lines[i])
            textout_centre_ex(screen, font, lines[i], SCREEN_W / 2, SCREEN_H / 2 - 16 + 12 * i,
                              makecol(255, 255, 255), -1);
}

// "Escape leaves", or the key quarrix.cfg binds to quit in its place.
static const char *leave_hint()
{
    static char hint[48];
    int k = action_key(ACTION_QUIT);
    snprintf(hint, sizeof hint, "%s leaves", k == KEY_ESC || !key_name(k) ? "Escape" : key_name(k));
    return hint;
}

// Polls the session until DONE says so; the quit key, the close button or a signal end the program.
template <class Done>
static void wait_for(Done done)
{
    for (;;) {
        net_poll(&session, now_us());
        if (session.phase == NET_PHASE_FAILED) {
            close_link();
            if (role == NET_JOINER && !session.hello_sent)
                fatal_exit("No Quarrix host answered at %s:%d: is it waiting for a player, and may "
                           "UDP port %d pass?\n", join_host.c_str(), port, port);
            fatal_exit("%s\n", net_end_text(&session).c_str());
        }
        if (done())
            return;
        end_if_stopped();
        // The bound quit key, as everywhere: Escape unless quarrix.cfg names another.
        if (action_down(ACTION_QUIT))
            normal_exit();
        rest(1);
    }
}

void online_prepare()
{
    if (!online())
        return;
    play_intro = false;
    set_rematch_offered(false);
    waiting_screen("Quarrix (loading)", "PROVING THIS BUILD'S GAME...", nullptr, nullptr);
    // The proof plays two matches of its own before this program's begins.
    uint64_t proof = net_proof();

    std::string error;
    enet = role == NET_HOST ? net_enet_host(port, &error) : net_enet_join(join_host.c_str(), port, &error);
    if (!enet)
        fatal_exit("%s\n", error.c_str());
    atexit(close_link);
    net_start(&session, role, *enet, proof, now_us());
    if (role == NET_HOST)
        return;

    char where[300];
    snprintf(where, sizeof where, "%s:%d", join_host.c_str(), port);
    char line[340];
    snprintf(line, sizeof line, "JOINING THE MATCH AT %s", where);
    waiting_screen("Quarrix (joining)", line, leave_hint(), nullptr);
    printf("Quarrix joins the match at %s.\n", where);
    fflush(stdout);
    wait_for([] { return net_setup(&session) != nullptr; });
    // The host's match, its hour and lighting too, so both recordings hold the same header.
    const std::vector<uint8_t> &bytes = *net_setup(&session);
    std::string header(bytes.begin(), bytes.end());
    size_t taken = replay_read_header(header, "The host's set-up", &host_setup, &error);
    if (taken == 0)
        fatal_exit("%s\n", error.c_str());
    if (taken != header.size())
        fatal_exit("The host's set-up holds more than a set-up: %zu bytes after it.\n",
                   header.size() - taken);
    host_setup.image_name = "the host's map image";
}

const match_setup &online_host_setup()
{
    return host_setup;
}

static uint8_t online_input(int player)
{
    return tick_inputs[player];
}

void online_begin()
{
    if (!online())
        return;
    if (role == NET_HOST) {
        // The match start-up began, as a recording's header holds it.
        std::string header = replay_header(current_match());
        if (header.size() > (size_t)NET_MAX_SETUP_BYTES)
            fatal_exit("The map image is too large to send: the set-up takes %zu bytes, at most %ld.\n",
                       header.size(), (long)NET_MAX_SETUP_BYTES);
        net_offer_setup(&session, reinterpret_cast<const uint8_t *>(header.data()), header.size());

        char line[80];
        snprintf(line, sizeof line, "WAITING FOR A PLAYER ON UDP PORT %d", port);
        char second[96];
        snprintf(second, sizeof second, "quarrix --join THIS-MACHINE joins; %s", leave_hint());
        waiting_screen("Quarrix (waiting for a player)", line, second, nullptr);
        printf("Quarrix waits for a player on UDP port %d.\n", port);
        fflush(stdout);
        wait_for([] { return session.phase >= NET_PHASE_HELLO; });
        waiting_screen("Quarrix (starting)", "A PLAYER JOINED: STARTING THE MATCH...", nullptr, nullptr);
    } else {
        waiting_screen("Quarrix (starting)", "STARTING THE MATCH...", nullptr, nullptr);
    }
    net_set_ready(&session, now_us());
    wait_for([] { return session.phase >= NET_PHASE_PLAYING; });
    play_started = now_us();
    if (role == NET_HOST)
        printf("Quarrix plays red online: input delay %d ticks, round trip %d ms.\n", session.delay,
               session.rtt_ms);
    else
        printf("Quarrix plays blue online: input delay %d ticks.\n", session.delay);
    fflush(stdout);
    // Both machines' ticks take the bytes the session hands out, and a recording records them.
    set_input_source(online_input);
    replay_record_source(online_input);
}

// The keys of the local player: both tanks' keys and pads drive this machine's tank.
static uint8_t local_keys()
{
    return (read_player_keys(0) | read_player_keys(1)) & INPUT_BITS;
}

void online_speed_keys()
{
    if (action_down(ACTION_FASTER))
        net_speed(&session, 1);
    if (action_down(ACTION_SLOWER))
        net_speed(&session, -1);
    if (action_down(ACTION_NORMAL_SPEED))
        net_normal_speed(&session);
}

/*
 * The X11 keyboard reports Pause as a toggle (set from one press to the
 * next), others as held; a change of the key's state counts as a press
 * unless it comes within 300 ms of the last one (the release of a press),
 * or the toggle was let go because the window lost the focus.
 */
static bool pause_pressed()
{
    static bool was_down;
    static int64_t last_change = -1000000;
    static int losses;
    // The count first: the library counts a lost focus before it lets go of the keys.
    int lost = focus_losses();
    bool down = action_down(ACTION_PAUSE);
    if (was_down && !down && keep_toggled_pause(&losses))
        return false;
    if (down)
        losses = lost;
    if (down == was_down)
        return false;
    was_down = down;
    int64_t now = now_us();
    bool quick = now - last_change < 300000;
    last_change = now;
    return down || !quick;
}

// Runs the ticks the session lets run now; returns what it said last.
static int run_due_ticks()
{
    for (;;) {
        uint8_t in[2];
        int result = net_next_tick(&session, now_us(), local_keys(), in);
        if (result != NET_TICK_RUN)
            return result;
        tick_inputs[0] = in[0];
        tick_inputs[1] = in[1];
        run_tick();
        pending_ticks = 0;
        net_tick_done(&session, now_us());
        if (net_wants_digest(&session))
            net_note_digest(&session, tick_count, hash_world());
        if (goal_winner() != GOAL_NO_WINNER) {
            net_match_won(&session);
            return NET_TICK_OVER;
        }
        if (session.rate != logic_rate)
            set_logic_rate(net_rate(&session));
    }
}

// With frame_cap: naps until the next tick is due, minding the network meanwhile.
static void nap_until_due()
{
    do {
        rest(1);
        net_poll(&session, now_us());
    } while (now_us() < session.next_due && session.phase == NET_PHASE_PLAYING &&
             !action_down(ACTION_QUIT) && stop_request() == 0);
}

void run_online_loop()
{
    set_window_title("Quarrix");
    start_timers();
    bool told_silent = false, told_gone = false, shown_title = false;
    int64_t frame_start = 0, frame_time = 0;
    while (session.phase != NET_PHASE_DONE) {
        int64_t now = now_us();
        net_poll(&session, now);
        if (!quitting && (action_down(ACTION_QUIT) || stop_request() != 0)) {
            quitting = true;
            net_quit(&session);
        }
        if (pause_pressed())
            net_toggle_pause(&session);
        int peer = net_peer_state(&session, now);
        if (peer == NET_PEER_SILENT && !told_silent && session.phase == NET_PHASE_PLAYING) {
            told_silent = true;
            fprintf(stderr, "The %s player has been silent for %d s at tick %u.\n", peer_colour(),
                    (int)(NET_SILENT_US / 1000000), tick_count);
        }
        if (peer == NET_PEER_OK)
            told_silent = false;
        if (peer == NET_PEER_SILENT && (key[KEY_ENTER] || key[KEY_ENTER_PAD]))
            net_take_over(&session);
        if (net_peer_state(&session, now) == NET_PEER_GONE && !told_gone) {
            told_gone = true;
            fprintf(stderr, "The %s player is gone at tick %u: its tank idles until the computer "
                    "takes it.\n", peer_colour(), tick_count);
            for (view &v : views) {
                add_message(&v, "The %s player is gone at tick %u:", peer_colour(), tick_count);
                add_message(&v, "  its tank idles until the computer takes it.");
            }
        }

        int result = NET_TICK_OVER;
        if (goal_winner() == GOAL_NO_WINNER) {
            result = run_due_ticks();
        } else if (!shown_title) {
            shown_title = true;
            char verdict[48], window_title[64];
            format_goal_progress(verdict, sizeof verdict);
            snprintf(window_title, sizeof window_title, "Quarrix: %s", verdict);
            set_window_title(window_title);
        }
        if (session.rate != logic_rate)
            set_logic_rate(net_rate(&session));

        char note[48];
        if (session.alone)
            snprintf(note, sizeof note, "alone;");
        else
            snprintf(note, sizeof note, "delay %d, rtt %d ms;", session.delay, session.rtt_ms);
        set_status_note(note);
        // A frame is put off while it would keep the network waiting: while the
        // peer's input is late (the picture cannot change), and when the next
        // tick is due before a frame would be done; still one comes every 50 ms.
        int64_t after = now_us();
        if (after - frame_start < 50000 &&
            (result == NET_TICK_WAIT ||
             (result == NET_TICK_NOT_DUE && session.next_due - after < frame_time))) {
            rest(1);
            continue;
        }
        frame_start = after;
        draw_frame();
        frames_this_second++;
        frame_time = now_us() - frame_start;
        if (goal_winner() != GOAL_NO_WINNER)
            handle_control_keys();
        // The notices keep clear of the frame's texts and of each other.
        bool paused = net_paused(&session);
        if (peer == NET_PEER_SILENT && session.phase == NET_PHASE_PLAYING) {
            char first[96], second[96];
            snprintf(first, sizeof first, "THE %s PLAYER HAS BEEN SILENT FOR %d S",
                     role == NET_HOST ? "BLUE" : "RED", (int)(net_silence_us(&session, now) / 1000000));
            snprintf(second, sizeof second, "COMPUTER TAKES IT AT 10 S; RETURN: NOW");
            show_frame_notices(paused, first, second);
        } else if (paused) {
            show_frame_notices(true, nullptr, nullptr);
        }
        if (session.phase != NET_PHASE_PLAYING || net_paused(&session) || goal_winner() != GOAL_NO_WINNER)
            rest(10);
        else if (frame_cap)
            nap_until_due();
    }
    stop_timers();
}

void online_end()
{
    if (!online())
        return;
    const net_stats &st = session.stats;
    net_traffic t;
    if (enet)
        net_enet_traffic(enet, &t);
    close_link();
    // On the wire each datagram carries 28 bytes of IPv4 and UDP headers besides its payload.
    double seconds = (now_us() - play_started) / 1e6;
    double out = seconds > 0 ? (t.bytes_sent + 28.0 * t.datagrams_sent) / seconds : 0;
    double in = seconds > 0 ? (t.bytes_received + 28.0 * t.datagrams_received) / seconds : 0;
    printf("Quarrix online: %u ticks in %.1f s, %u waited for input (longest %.0f ms); input delay "
           "%d ticks, round trip %d ms; %.0f B/s out and %.0f B/s in on the wire (%" PRIu64 " and %"
           PRIu64 " datagrams); %u packets dropped.\n",
           st.ticks_run, seconds, st.ticks_waited, st.longest_wait_us / 1000.0, session.delay,
           session.rtt_ms, out, in, t.datagrams_sent, t.datagrams_received, st.packets_dropped);
    fflush(stdout);
    end_if_stopped();
    if (session.end == NET_END_DESYNC)
        fatal_exit("%s\n", net_end_text(&session).c_str());
    if (session.end == NET_END_QUIT_PEER)
        normal_exit_saying("%s", net_end_text(&session).c_str());
}
