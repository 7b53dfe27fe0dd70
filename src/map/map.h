// World map: the grid of terrain codes, the passable table and the two map builders.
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

// A tank's forward speed on a code, and the distance maps' entry cost of a
// code (0 when blocked), by the terrain list.
int terrain_speed(int code);
int terrain_cost(int code);

// Builds the map from a true-colour image (24 bits, or 32 converted), one pixel
// per tile; ends the program with a message on any bad image.
void load_map_from_image(const char *path);

// Builds a square map of SIZE tiles (MIN_MAP_SIZE..MAX_MAP_SIZE) whose
// terrain changes as often as VARIETY (0..MAX_RANDOM_VARIETY) asks.
void generate_map_of(int size, int variety);

// The tank stage of the generator on the current map_grid: sets both tanks'
// start positions far apart, each on a 5x5 square of open, dry ground whose
// corners do not touch the other's; returns 0 when the draws find no room.
int place_random_tanks();

// The side of a scattered turret b pixels from the red tank's start and e
// from the blue one's (may draw rand); -2 when no turret goes there.
int turret_team_by_distance(int b, int e);

// Resolves blend cells and gives every base tile its corner-blend code.
void fixup_map_ex(BITMAP *map);

// Shared by the two builders: frees every turret slot; sets the size
// variables and makes both grids (map_grid, turret_index_grid) cleared to 0;
// puts a map turret of a team into a slot on a tile of both grids.
void clear_turret_slots();
void create_map_grids(int w, int h);
void place_map_turret(int slot, int tile_x, int tile_y, int team);

#endif
