// The replay's own: the file format, its reader and writer, the checker and the message helper.
#ifndef QUARRIX_REPLAY_LOCAL_H
#define QUARRIX_REPLAY_LOCAL_H

#include "game/game.h"
#include "replay/replay.h"

#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

/*
 * The file, all numbers little-endian:
 *
 *   "QUARRIXR"            8 bytes, the file's mark
 *   version               u32, REPLAY_VERSION
 *   settings length, text u32 + bytes: one "key value" line per setting
 *   map image length, raw u32 + bytes: the picked map image, 0 for a generated map
 *   check                 u32 CRC-32 of everything above
 *   blocks, one per 30 ticks (the last may be shorter):
 *     n                   u8, 1..30 ticks
 *     inputs              2n bytes: player 0's byte, then player 1's, per tick
 *     world digest        u64 after the block's last tick
 *     check               u32 CRC-32 of the block's first tick number (u32) and the bytes above
 *   end mark              u8 0, u32 number of ticks, u32 CRC-32 as for a block
 *
 * Settings of version 1: seed, map ("generated" or "image"), mapsize and
 * variety (generated maps), mapformat (bmp, pcx, tga or lbm, image maps),
 * buildabase (0 or 1), lighting (0 or 1) and ambient (red green blue);
 * lighting and ambient only choose the picture of a playback.  Version 2
 * adds goal (match_goal 1..3, goal_kills, goal_minutes) and is written only
 * for a match with a goal, so an endless match is recorded exactly as
 * before and older games still play it.  A reader refuses other versions
 * and settings it does not know, since any setting may decide the match; a
 * feature that adds a setting raises the version and reads the older files
 * with the setting's old meaning (version 1: no goal).
 *
 * Blocks are written whole, so a recording cut off by a crash ends on a
 * block and plays up to there.  Tick n is the n-th tick of the match (the
 * clock reads n after it).
 */

#define REPLAY_VERSION 2
#define REPLAY_BLOCK_TICKS 30
#define REPLAY_MAX_IMAGE_BYTES MAX_MATCH_IMAGE_BYTES

// CRC-32 (the zlib polynomial), continued from crc (0 to start).
uint32_t replay_crc32(uint32_t crc, const void *data, size_t size);

// Reads a recording, a regular file only, from the front: its header and
// every size in it are checked before the part it announces is read, so a
// file that is no recording is refused after a few bytes.  False with a
// message when its header cannot be used (no recording, another version,
// damaged, unknown settings); damage later in the file leaves the ticks
// before it usable and names it in problem.
bool replay_read(const char *path, replay_data *r, std::string *error);

// Writing a recording: the header, then one call after every tick (the
// world digest is taken after every 30th), then the end.  A failed write
// stops the recording and sets error.
struct replay_writer {
    FILE *file = nullptr;
    uint32_t ticks = 0;
    int block_ticks = 0;
    uint8_t block[2 * REPLAY_BLOCK_TICKS] = {};
    std::string path, error;
};
bool replay_write_start(replay_writer *w, FILE *file, const char *path, const match_setup &s);
void replay_write_tick(replay_writer *w, uint8_t input0, uint8_t input1);
// Writes the ticks since the last digest with a digest of the world now
// (unless keep_partial is false: the world is then between two ticks' halves),
// the end mark, and closes the file.  False when anything failed.
bool replay_write_end(replay_writer *w, bool keep_partial);

// Makes update_tanks take each tick's input bytes from r (null: the keyboard).
void replay_feed(const replay_data *r);

// Compares the world after each tick with a recording.
struct replay_checker {
    const replay_data *r = nullptr;
    size_t next = 0;           // next check to compare
    uint32_t matched = 0;      // checks matched so far
};
enum { REPLAY_GO_ON, REPLAY_ENDED, REPLAY_FAULT };
// Call after each tick: REPLAY_GO_ON; REPLAY_ENDED after the last tick of a
// complete recording whose every check matched; REPLAY_FAULT with a message
// naming the tick when the world differs or the recording stops short.
int replay_check_tick(replay_checker *c, const char *name, std::string *message);

// A message formatted like printf, at most 1023 characters.
std::string replay_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
