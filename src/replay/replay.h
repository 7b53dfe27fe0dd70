// Replays: recording a match's inputs, playing them back in the window, verifying them headless.
#ifndef QUARRIX_REPLAY_H
#define QUARRIX_REPLAY_H

#include "match/match.h"

#include <stdint.h>
#include <stdio.h>
#include <string>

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
 * replay_local.h is the replay's own: the file format and its reader and
 * writer, the checker and the headless verification.
 */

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
void replay_begin();                   // after begin_match: writes the header of current_match(), or feeds the inputs
void replay_tick_done();               // after each tick: records it, or checks it
void replay_end();                     // after the main loop: finishes the file, or reports

#endif
