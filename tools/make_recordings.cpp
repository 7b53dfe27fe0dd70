// Makes the pinned recordings of the tests: a computer match and a match of scripted held keys.
#include "game/game.h"
#include "replay/replay.h"

#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

/*
 * Run from the repository's root after a change of the game's rules:
 *     build/tools/make_recordings
 * writes tests/replays/computer.qrx (a generated 50-tile map with base
 * building, both tanks driven by the computer) and tests/replays/keys.qrx
 * (data/default.bmp, both players holding scripted keys, then left to the
 * computer), each made headless from a fixed seed, and verifies them.  The
 * same game makes the same files byte for byte.
 */

namespace {

const uint32_t COMPUTER_TICKS = 3000;
const uint32_t KEYS_TICKS = 2700;

// Keys held by a player from tick first to tick last.
struct held {
    int player;
    uint32_t first, last;
    uint8_t keys;
};

const uint8_t FWD = CONTROL_FORWARD, REV = CONTROL_REVERSE, ACW = CONTROL_GUN_ANTICLOCKWISE,
              CW = CONTROL_GUN_CLOCKWISE, FIRE = CONTROL_FIRE, LIGHT = CONTROL_LIGHT,
              HOLD = INPUT_HOLD;

// Driving, turning with and without the hull held, firing, the headlight
// and reversing; after the last key both tanks idle into the computer's hands.
const held script[] = {
    {0, 1, 90, FWD},      {0, 91, 120, CW},          {0, 121, 200, FWD | HOLD | ACW},
    {0, 201, 260, FIRE},  {0, 261, 400, FWD | FIRE}, {0, 401, 406, LIGHT},
    {0, 407, 480, REV | CW},                         {0, 481, 700, FWD | ACW},
    {1, 1, 60, FWD},      {1, 61, 100, ACW},         {1, 101, 300, FWD | FIRE},
    {1, 301, 340, FWD | HOLD | CW},                  {1, 341, 346, LIGHT},
    {1, 347, 500, FWD | CW | FIRE},                  {1, 501, 900, FWD | FIRE},
};

uint8_t no_keys(int, uint32_t)
{
    return 0;
}

uint8_t scripted_keys(int player, uint32_t tick)
{
    uint8_t keys = 0;
    for (const held &h : script)
        if (h.player == player && tick >= h.first && tick <= h.last)
            keys |= h.keys;
    return keys;
}

bool read_file(const char *path, std::vector<unsigned char> *bytes)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes->push_back((unsigned char)c);
    fclose(f);
    return true;
}

bool make(const std::string &path, const match_setup &s, uint32_t ticks,
          uint8_t (*keys)(int, uint32_t))
{
    std::string error;
    if (!replay_record_headless(path.c_str(), s, ticks, keys, &error)) {
        fprintf(stderr, "make_recordings: %s\n", error.c_str());
        return false;
    }
    return replay_verify_file(path.c_str(), stdout, stderr) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string dir = argc > 1 ? argv[1] : "tests/replays";
    const char *map = argc > 2 ? argv[2] : "data/default.bmp";
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "make_recordings: cannot start Allegro\n");
        return 1;
    }
    set_color_depth(16);

    match_setup computer;
    computer.seed = 1;
    computer.generated = true;
    computer.map_size = 50;
    computer.variety = 6;
    computer.base_building = true;
    computer.lighting = true;
    computer.ambient[0] = computer.ambient[1] = computer.ambient[2] = 128;

    match_setup keys;
    keys.seed = 2;
    keys.generated = false;
    keys.image_format = "bmp";
    if (!read_file(map, &keys.image)) {
        fprintf(stderr, "make_recordings: cannot read %s\n", map);
        return 1;
    }
    keys.base_building = true;
    keys.lighting = true;
    keys.ambient[0] = keys.ambient[1] = keys.ambient[2] = 64;

    bool ok = make(dir + "/computer.qrx", computer, COMPUTER_TICKS, no_keys) &&
              make(dir + "/keys.qrx", keys, KEYS_TICKS, scripted_keys);
    return ok ? 0 : 1;
}
