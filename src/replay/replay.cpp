// Replays in the game: the options, recording and playback around the main loop, verification.
#include "replay/replay.h"
#include "replay/replay_local.h"
#include "lighting/lighting.h"
#include "game/game.h"
#include "system/system.h"
#include "map/map.h"
#include "match/match.h"

#include <allegro.h>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

/*
 * Recording takes each tick's input bytes from the keyboard as usual and
 * writes them after the tick; playback and verification feed the recorded
 * bytes to the tank update instead, and compare the world with the
 * recording after every 30th tick.  Playback runs in the game's own main
 * loop, so pause, the speed keys, F3, F12 and Escape work as in a match;
 * only the players' keys are not read.  Verification runs the same ticks
 * without a window, lighting or sound, as fast as the machine allows; only
 * it reads the clock, before the first tick and after the last.
 *
 * A recording is written to a temporary file of its own beside FILE
 * (FILE.XXXXXX.part, stage_file) and renamed to FILE when it ends (Escape,
 * or any other end that goes through exit), so an older FILE is replaced
 * only by a finished recording, and two games recording to one name each
 * finish a whole file, the later replacing the earlier; after a crash the
 * temporary file holds the whole blocks written so far.  FILE itself must
 * be a regular file or absent, checked before the match and again at the
 * rename.  A recording that cannot be finished or put in place ends the
 * game with status 1, naming the file that holds what was written.  A map
 * image is embedded as it was loaded, and played back from a temporary copy.
 */

enum { MODE_NONE, MODE_RECORD, MODE_PLAY };

static int mode;
static const char *file_path;

// Recording.
static staged_file staged;
static FILE *record_file;
static replay_writer writer;
static bool header_written, recording_finished, write_failure_told;
static uint8_t tick_input[2];
static bool tick_open;  // a tick has taken its inputs and not yet ended

// Playback.
static replay_data playing;
static replay_checker checker;
static bool playback_ended;  // every recorded tick played (a won match stays on its end screen)

// Headless feeding and scripts.
static const replay_data *fed;
static uint8_t (*script)(int player, uint32_t tick);

static uint8_t fed_input(int player)
{
    return tick_count < fed->ticks ? fed->inputs[2 * tick_count + player] : 0;
}

void replay_feed(const replay_data *r)
{
    fed = r;
    set_input_source(r ? fed_input : nullptr);
}

int replay_check_tick(replay_checker *c, const char *name, std::string *message)
{
    const replay_data *r = c->r;
    uint32_t t = tick_count;
    if (c->next < r->checks.size() && r->checks[c->next].tick == t) {
        if (hash_world() != r->checks[c->next].digest) {
            std::string since;
            if (c->next > 0)
                since = replay_format(" (it was the same at tick %" PRIu32 ")",
                                      r->checks[c->next - 1].tick);
            *message = replay_format("The match of %s went another way at tick %" PRIu32 ": the "
                                     "world differs from the recording there%s.  The game's rules "
                                     "or its random numbers have changed since it was recorded.",
                                     name, t, since.c_str());
            return REPLAY_FAULT;
        }
        c->next++;
        c->matched++;
    }
    if (t < r->ticks)
        return REPLAY_GO_ON;
    if (r->complete)
        return REPLAY_ENDED;
    *message = r->problem;
    return REPLAY_FAULT;
}

void replay_verify(const replay_data &r, const char *name, replay_verdict *v)
{
    *v = replay_verdict();
    begin_match(r.setup);
    sound_enabled = false;
    lighting_enabled = false;
    replay_feed(&r);
    replay_checker c;
    c.r = &r;

    auto start = std::chrono::steady_clock::now();
    int state = REPLAY_GO_ON;
    if (r.ticks == 0) {
        state = r.complete ? REPLAY_ENDED : REPLAY_FAULT;
        v->message = r.problem;
    }
    while (state == REPLAY_GO_ON) {
        update_world();
        tick_count++;
        state = replay_check_tick(&c, name, &v->message);
    }
    v->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    replay_feed(nullptr);
    v->ok = state == REPLAY_ENDED;
    v->ticks_run = tick_count;
    v->checks_matched = c.matched;
}

int replay_verify_file(const char *path, FILE *out, FILE *err)
{
    replay_data r;
    std::string error;
    if (!replay_read(path, &r, &error)) {
        fprintf(err, "%s\n", error.c_str());
        return 1;
    }
    replay_verdict v;
    replay_verify(r, path, &v);
    uint32_t keys_held = 0;
    for (uint32_t t = 0; t < r.ticks; t++)
        keys_held += r.inputs[2 * t] || r.inputs[2 * t + 1];
    fprintf(out, "%s: %" PRIu32 " ticks in %.3f s, %.0f ticks per second; %" PRIu32 " of %zu "
            "world checks matched; keys held on %" PRIu32 " ticks.\n", path, v.ticks_run,
            v.seconds, v.seconds > 0 ? v.ticks_run / v.seconds : 0.0, v.checks_matched,
            r.checks.size(), keys_held);
    if (!v.ok) {
        fprintf(err, "%s\n", v.message.c_str());
        return 1;
    }
    return 0;
}

static uint8_t scripted_input(int player)
{
    tick_input[player] = script(player, tick_count + 1) & INPUT_BITS;
    return tick_input[player];
}

bool replay_record_headless(const char *path, const match_setup &s, uint32_t ticks,
                            uint8_t (*source)(int player, uint32_t tick), std::string *error)
{
    staged_file out;
    char why[512];
    int fd = stage_file(path, &out, why, sizeof why);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        *error = replay_format("Cannot write the recording %s: %s", path,
                               fd < 0 ? why : strerror(errno));
        if (fd >= 0) {
            close(fd);
            remove(out.temp);
        }
        return false;
    }
    begin_match(s);
    sound_enabled = false;
    lighting_enabled = false;
    replay_writer w;
    if (!replay_write_start(&w, f, path, s)) {
        *error = w.error;
        remove(out.temp);
        return false;
    }
    script = source;
    set_input_source(scripted_input);
    for (uint32_t i = 0; i < ticks; i++) {
        update_world();
        tick_count++;
        replay_write_tick(&w, tick_input[0], tick_input[1]);
    }
    set_input_source(nullptr);
    if (!replay_write_end(&w, true)) {
        *error = w.error;
        remove(out.temp);
        return false;
    }
    if (publish_staged_file(&out, why, sizeof why) != 0) {
        *error = replay_format("Cannot put the recording in place of %s: %s", path, why);
        remove(out.temp);
        return false;
    }
    return true;
}

/* The program's options and hooks. */

static void usage(FILE *out, int status)
{
    fprintf(out, "usage: quarrix [--record FILE | --play FILE | --verify FILE | --export-map FILE.bmp]\n"
                 "       quarrix --host [PORT] | --join HOST[:PORT] [--record FILE]\n");
    exit(status);
}

// Finishes the recording and puts it in place of FILE: true, or false with
// what went wrong and where the ticks written so far are in failure.
static bool finish_recording(std::string *failure)
{
    if (mode != MODE_RECORD || recording_finished)
        return true;
    recording_finished = true;
    if (!header_written) {
        if (record_file)
            fclose(record_file);
        record_file = nullptr;
        remove(staged.temp);
        return true;
    }
    // Ended inside a tick (an error, a signal): that tick and the rest of
    // its block are left out, since the world is between two halves of it.
    bool ok = replay_write_end(&writer, !tick_open);
    char why[512];
    if (ok && publish_staged_file(&staged, why, sizeof why) != 0) {
        writer.error = replay_format("Cannot put the recording in place of %s: %s", file_path, why);
        ok = false;
    }
    if (ok) {
        fprintf(stderr, "Recorded %" PRIu32 " ticks into %s.\n", writer.ticks, file_path);
        return true;
    }
    *failure = replay_format("%s; the whole blocks written so far are in %s", writer.error.c_str(),
                             staged.temp);
    return false;
}

// Every end that goes through exit (an error, a signal) finishes the recording.
static void finish_recording_at_exit()
{
    std::string failure;
    if (!finish_recording(&failure))
        fprintf(stderr, "%s.\n", failure.c_str());
}

void replay_command_line(int argc, char **argv)
{
    if (argc <= 1)
        return;
    if (argc == 2 && strcmp(argv[1], "--help") == 0)
        usage(stdout, 0);
    if (argc != 3)
        usage(stderr, 2);
    const char *option = argv[1];
    file_path = argv[2];
    if (strcmp(option, "--verify") == 0) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            fprintf(stderr, "Error initializing the Allegro library.\n");
            exit(1);
        }
        set_color_depth(16);
        exit(replay_verify_file(file_path, stdout, stderr));
    } else if (strcmp(option, "--record") == 0) {
        mode = MODE_RECORD;
        char why[512];
        int fd = stage_file(file_path, &staged, why, sizeof why);
        record_file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (!record_file) {
            if (fd >= 0) {
                snprintf(why, sizeof why, "%s", strerror(errno));
                close(fd);
                remove(staged.temp);
            }
            fprintf(stderr, "Cannot write the recording %s: %s.\n", file_path, why);
            exit(1);
        }
        atexit(finish_recording_at_exit);
    } else if (strcmp(option, "--play") == 0) {
        mode = MODE_PLAY;
        std::string error;
        if (!replay_read(file_path, &playing, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            exit(1);
        }
    } else {
        usage(stderr, 2);
    }
}

bool replay_playing()
{
    return mode == MODE_PLAY;
}

const match_setup &replay_recorded_setup()
{
    return playing.setup;
}

static uint8_t (*record_source)(int player);

void replay_record_source(uint8_t (*source)(int player))
{
    record_source = source;
}

static uint8_t recorded_keys(int player)
{
    tick_input[player] = record_source ? record_source(player) : read_player_keys(player);
    tick_open = true;
    return tick_input[player];
}

static const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void replay_begin()
{
    if (mode == MODE_RECORD) {
        header_written = replay_write_start(&writer, record_file, file_path, current_match());
        record_file = nullptr;
        if (!header_written)
            fatal_exit("%s.\n", writer.error.c_str());
        set_input_source(recorded_keys);
        for (view &v : views)
            add_message(&v, "Recording to %s", base_name(file_path));
    } else if (mode == MODE_PLAY) {
        checker = replay_checker();
        checker.r = &playing;
        replay_feed(&playing);
        for (view &v : views)
            add_message(&v, "Replay of %s: %" PRIu32 " ticks", base_name(file_path), playing.ticks);
        if (playing.ticks == 0) {
            if (!playing.complete)
                fatal_exit("%s\n", playing.problem.c_str());
            normal_exit();
        }
    }
}

void replay_tick_done()
{
    if (mode == MODE_RECORD && tick_open) {
        tick_open = false;
        replay_write_tick(&writer, tick_input[0], tick_input[1]);
        if (!writer.error.empty() && !write_failure_told) {
            write_failure_told = true;
            fprintf(stderr, "%s; the recording stops at tick %" PRIu32 ".\n", writer.error.c_str(),
                    tick_count);
            for (view &v : views)
                add_message(&v, "The recording failed at tick %" PRIu32, tick_count);
        }
    } else if (mode == MODE_PLAY) {
        std::string message;
        int state = replay_check_tick(&checker, file_path, &message);
        if (state == REPLAY_FAULT)
            fatal_exit("%s\n", message.c_str());
        if (state == REPLAY_ENDED) {
            playback_ended = true;
            fprintf(stderr, "%s: the replay ended after tick %" PRIu32 "; the match went as "
                    "recorded at all %" PRIu32 " checks.\n", file_path, tick_count,
                    checker.matched);
            // A match that was won stays on its end screen until Escape.
            if (goal_winner() == GOAL_NO_WINNER)
                normal_exit();
        }
    }
}

void replay_end()
{
    std::string failure;
    // After a signal or with the display lost the game ends its own way all the same.
    int stop = stop_request();
    if (mode == MODE_RECORD && !finish_recording(&failure) && stop <= 0 && stop != STOP_LOST_DISPLAY)
        fatal_exit("%s.\n", failure.c_str());
    if (!failure.empty())
        fprintf(stderr, "%s.\n", failure.c_str());
    if (mode == MODE_PLAY && !playback_ended)
        fprintf(stderr, "%s: the replay was stopped after tick %" PRIu32 " of %" PRIu32 "; the "
                "match went as recorded at all %" PRIu32 " checks so far.\n", file_path, tick_count,
                playing.ticks, checker.matched);
}
