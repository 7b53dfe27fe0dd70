// Matches: the set-up record that decides a match, and begin_match, the one way a match starts.
#ifndef QUARRIX_MATCH_H
#define QUARRIX_MATCH_H

#include "game/game.h"

#include <stdint.h>
#include <string>
#include <vector>

/*
 * A match is decided by its set-up and by the two players' input bytes of
 * every tick.  The set-up is one plain record: the seed of the game's
 * rand(), the map (a generated one by size and variety, or a map image's
 * file bytes), base building and the goal, and the light it is seen in.
 * Start-up makes one from the settings (and the file selector and the
 * time-of-day dialog), a recording holds one in its header, the rematch
 * derives one from the match before; whoever has a set-up starts the
 * match with begin_match, and the same set-up with the same inputs plays
 * the same match on any machine.
 */

// The time-of-day light of a match that is not lit.
#define NEUTRAL_LIGHT 128

struct match_setup {
    uint32_t seed = 0;                 // srand's seed, before the map is built
    bool generated = true;             // a generated map, else the image below
    int map_size = 50, variety = 6;    // of a generated map
    std::string image_format;          // "bmp", "pcx", "tga" or "lbm": the reader the bytes need
    std::vector<unsigned char> image;  // the map image file's bytes
    std::string image_name;            // what messages call the image (its path); not recorded
    bool base_building = true;
    goal_settings goal;
    bool lighting = false;             // the light pass runs; only the picture depends on it
    int ambient[3] = {NEUTRAL_LIGHT, NEUTRAL_LIGHT, NEUTRAL_LIGHT};  // red, green, blue
};

// The largest map image a set-up holds.
#define MAX_MATCH_IMAGE_BYTES (64L << 20)

/*
 * Starts the match S decides, over whatever an earlier match left: frees
 * the tanks' distance maps, seeds rand() with S.seed, builds the map (a
 * bad image ends the program with a message naming S.image_name), makes
 * the light map in S's light and points the engine at both, sets lighting,
 * base building, the goal and whether new neutral turrets rise (on
 * generated maps), sets the clock to 0 and runs init_match.  Headless
 * callers need the library installed with a colour depth, no engine.  The
 * set-up is kept as the current match.
 */
void begin_match(const match_setup &s);

// The set-up of the match begin_match started last.
const match_setup &current_match();

// Builds S's map alone, as begin_match builds it (rand() seeded first).
void build_match_map(const match_setup &s);

// The set-up of a rematch after S: a new map of the same kind (another
// generated one, or the same image) with a seed of its own drawn from the
// game's rand().
match_setup rematch_setup(const match_setup &s);

// Reads the map image at PATH into S (bytes, format from the extension,
// name): 0, or 1 with the reason in why (not a regular file, unreadable,
// larger than MAX_MATCH_IMAGE_BYTES).
int read_match_image(const char *path, match_setup *s, char *why, int size);

#endif
