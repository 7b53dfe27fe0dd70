// Fuzzing support: headless library start, temp files and surviving fatal_exit.
#ifndef QUARRIX_FUZZ_SUPPORT_H
#define QUARRIX_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

// Starts the library without a display (once), 16-bit colours, in a private
// temp directory that is also the working directory.
void fuzz_start();

// fuzz_start, and the tile engine set up once for 32-pixel tiles.
void fuzz_start_with_engine();

// Writes the bytes into NAME in the working directory.
void fuzz_write_file(const char *name, const uint8_t *data, size_t size);

// Runs body(arg); true when it returned, false when it ended in fatal_exit.
// A fatal_exit must carry a clear message (a non-empty line of text ending in
// a newline, never the normal closing text); anything else traps.
bool fuzz_survives(void (*body)(void *), void *arg);

// The text of the last fatal_exit caught by fuzz_survives.
const char *fuzz_last_message();

#endif
