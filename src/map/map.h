// World map: the grid of terrain codes, the map's things, the terrain's facts and the two map builders.
#ifndef QUARRIX_MAP_H
#define QUARRIX_MAP_H

#include <allegro.h>

#include "map/terrain_list.h"

/*
 * The battlefield is an 8-bit bitmap, one terrain code per 32x32 tile.
 * Reads go through getpixel (outside the map: -1) or the row table where
 * the cell is known to be inside.  The same grid marks where the tanks
 * stand (codes 0 and 1; the tank keeps the real code in its ground field).
 * A map is built once, from an image or by the random generator, and both
 * end with the fix-up pass that resolves blend cells and corner blends.
 * Besides the grid a builder lists the map's things (below); it never
 * touches the game's tanks or turrets.  map_local.h is the map's own: the
 * builders' shared steps, the fix-up, the image checks and the legend.
 */

// The terrain codes: enum terrain_code in map/terrain_list.h.

#define TILE_SIZE 32

// Both builders keep maps within this many tiles across and down.
#define MAX_MAP_SIZE 1024

// The generator's limits of randommapsize (its side in tiles) and random_variety.
#define MIN_MAP_SIZE 10
#define MAX_RANDOM_VARIETY 31

extern BITMAP *map_grid;
extern int map_w, map_h;
extern int map_w_px, map_h_px;

// 1 for a code a tank may enter, by the terrain list; codes from
// TERRAIN_COUNT up are blocked.
extern const unsigned char (&passable)[128];

// The one test of an open tile: a code a tank may enter, a shell and an
// aim line fly over and a path leads through.  Codes outside 0..127 (the
// -1 getpixel gives off the map) are blocked, and so is every tile outside
// the map.
inline bool terrain_open(int code)
{
    return code >= 0 && code < 128 && passable[code];
}
inline bool tile_open(int tile_x, int tile_y)
{
    return tile_x >= 0 && tile_y >= 0 && tile_x < map_w && tile_y < map_h &&
           terrain_open(map_grid->line[tile_y][tile_x]);
}

// A tank's forward speed on a code, and the distance maps' entry cost of a
// code (0 when blocked), by the terrain list.
int terrain_speed(int code);
int terrain_cost(int code);

// What happens to a code, by the terrain list: the code an explosion
// leaves (scarred) and a fire leaves (burnt), the code itself where nothing
// changes; whether a fire cannot start on it, whether a shell bursting on
// it only splashes, whether it stops a headlight's beam.  A code outside
// the list stays as it is, burns, does not splash and lets light through.
int terrain_scarred(int code);
int terrain_burnt(int code);
bool terrain_fireproof(int code);
bool terrain_splashes(int code);
bool terrain_blocks_light(int code);

// Builds the map from a true-colour image (24 bits, or 32 converted), one pixel
// per tile; ends the program with a message on any bad image.
void load_map_from_image(const char *path);
// The same, with NAME in place of the path in its messages ("The map image NAME ...").
void load_map_from_image_named(const char *path, const char *name);

// Builds a square map of SIZE tiles (MIN_MAP_SIZE..MAX_MAP_SIZE) whose
// terrain changes as often as VARIETY (0..MAX_RANDOM_VARIETY) asks.
void generate_map_of(int size, int variety);

// The map as a true-colour image in the legend's colours that
// load_map_from_image turns back into the same grid and things (its
// specials and start markers name the ground they stand on); null with the
// reason in why when a cell has no colour (a scar, a wreck: a map in play).
BITMAP *map_to_image(char *why, int size);

/*
 * What a map puts down besides its terrain: the two tanks' start tiles and
 * the turrets, as plain records in the order the builder meets them.  The
 * builders only describe; the game spawns the tanks and turrets from them,
 * handing turret slots out in this order.  A map has one start of each
 * tank (a later one replaces an earlier) and at most MAX_MAP_TURRETS
 * turrets; a turret's tile is TERRAIN_TURRET in map_grid.
 */

// THING_<name> for every map mark of the terrain list: THING_TURRET_NEUTRAL,
// THING_TURRET_RED, THING_TURRET_BLUE, THING_START_RED, THING_START_BLUE.
#define THING_KIND_OF_MARK(name, team, tank) THING_##name,
enum map_thing_kind { MAP_MARK_LIST(THING_KIND_OF_MARK) THING_KIND_COUNT };
#undef THING_KIND_OF_MARK

#define MAX_MAP_TURRETS 256
#define MAX_MAP_THINGS (MAX_MAP_TURRETS + 2)

struct map_thing {
    int tile_x, tile_y;
    int kind;
};

extern map_thing map_things[MAX_MAP_THINGS];
extern int map_thing_count;

// The tank a start thing puts down (0 red, 1 blue); -1 for a turret.
int thing_start_tank(int kind);

#endif
