// Replays: recording a match's inputs, playing them back in the window, verifying them headless.
#ifndef QUARRIX_REPLAY_H
#define QUARRIX_REPLAY_H

#include "match/match.h"

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>
#include <string>
#include <vector>

/*
 * A match is decided by its set-up (the random seed, the map, base
 * building) and by the two players' input bytes of every tick; drawing,
 * lighting, sound, the frame rate, the colour depth and the tile cache
 * change only what is seen and heard.  A recording therefore holds the
 * set-up and the input bytes, and after every 30th tick (and after the
 * last) a digest of the world (hash_world), which playback and verification
 * compare with their own world's.  A mismatch means the game's rules or
 * its random sequence changed since the recording was made.
 *
 * replay_local.h is the replay's own: the file format, its reader and
 * writer, and the checker.
 */

// A recording in memory, its header alone, and a headless run of one: what
// online play sends and checks.  The world digest recorded after a tick:
struct replay_check {
    uint32_t tick;
    uint64_t digest;
};

// A recording read into memory: its usable part, and what is wrong after it.
struct replay_data {
    match_setup setup;                // its image_name: "inside FILE"
    std::vector<uint8_t> inputs;      // two per usable tick
    std::vector<replay_check> checks;
    uint32_t ticks = 0;               // usable ticks
    bool complete = false;            // the end mark was read and everything fits
    std::string problem;              // when not complete: what stops it after tick `ticks`
};

// The header of a recording of the match S, as replay_write_start writes it
// (a peer can send it; replay_read_header reads it back).
std::string replay_header(const match_setup &s);
// Reads a header from the start of BYTES into S: the bytes it took, or 0
// with a message about NAME in error.
size_t replay_read_header(const std::string &bytes, const char *name, match_setup *s,
                          std::string *error);

// Runs a recording headless from its start, as fast as possible.
struct replay_verdict {
    bool ok = false;
    uint32_t ticks_run = 0, checks_matched = 0;
    double seconds = 0;
    std::string message;
};
void replay_verify(const replay_data &r, const char *name, replay_verdict *v);

// What `--verify FILE` does: reads and runs the recording headless, prints
// the ticks per second to out and any fault to err; returns the exit status
// (0 when every digest matched, else 1).  Allegro must be installed.
int replay_verify_file(const char *path, FILE *out, FILE *err);

// Records `ticks` ticks headless, player p's input byte of tick n taken from
// script(p, n); for tools that make recordings from a script.
bool replay_record_headless(const char *path, const match_setup &s, uint32_t ticks,
                            uint8_t (*script)(int player, uint32_t tick), std::string *error);

// The program's options: none, --record FILE, --play FILE or --verify FILE.
// --verify runs and ends the program here; --record and --play open their
// file (a file that cannot be used ends the program with a message and
// status 1 before any window opens); anything else prints the usage line
// and ends with status 2.
void replay_command_line(int argc, char **argv);

// Hooks of the game's start, loop and end.  Without an option they change nothing.
bool replay_playing();
const match_setup &replay_recorded_setup(); // playback: the set-up of the recording
// Recording: where each tick's bytes come from (null: the keyboard); set before
// replay_begin.  Online play records the bytes both machines agreed on.
void replay_record_source(uint8_t (*source)(int player));
void replay_begin();                   // after begin_match: writes the header of current_match(), or feeds the inputs
void replay_tick_done();               // after each tick: records it, or checks it
void replay_end();                     // after the main loop: finishes the file, or reports

#endif
