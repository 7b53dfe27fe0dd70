// The map's own: the builders' shared steps, the generator's stages, the fix-up, the image checks and the painted map's legend.
#ifndef QUARRIX_MAP_LOCAL_H
#define QUARRIX_MAP_LOCAL_H

#include "map/map.h"

// The tank stage of the generator on the current map_grid: puts both
// tanks' start things far apart, each on a 5x5 square of open, dry ground
// whose corners do not touch the other's; returns 0 when the draws find no
// room.
int place_random_tanks();

// The kind of a scattered turret b pixels from the red tank's start and e
// from the blue one's (may draw rand); -1 when no turret goes there.
int turret_kind_by_distance(int b, int e);

// Resolves blend cells and gives every base tile its corner-blend code.
void fixup_map_ex(BITMAP *map);
// The same, where a special tile whose cell in GROUNDS (8-bit, the map's
// size; null for none) holds a ground code blends as that ground instead of
// the majority of its neighbours.
void fixup_map_grounds(BITMAP *map, BITMAP *grounds);

// Shared by the two builders: starts an empty map (sets the size variables,
// makes map_grid cleared to 0, drops every thing); puts the start of tank 0
// or 1 on a tile; adds a turret of a kind on a tile and marks the tile
// TERRAIN_TURRET, or returns false when the map has MAX_MAP_TURRETS already.
void create_map_grid(int w, int h);
void set_map_start(int tank, int tile_x, int tile_y);
bool place_map_turret(int tile_x, int tile_y, int kind);

extern int map_turret_count; // the turrets among map_things

// What check_image_header finds in a file.
enum {
    HEADER_UNKNOWN,
    HEADER_DAMAGED,
    HEADER_TOP_DOWN,
    HEADER_DEEP_LBM,
    HEADER_ODD_FIELDS,
    HEADER_SIZE,
    HEADER_NEW_BMP
};

// Where a true-colour BMP with one of Windows' newer headers keeps its pixels.
struct new_bmp {
    long start;   // file offset of the bottom row
    int shift[3]; // bit position of red, green and blue in a 32-bit pixel
};

// The picture size recorded in the header of a BMP, PCX, TGA or LBM file, as
// the library's loader for the file's extension will read it.  A header cut
// short is damaged: the loader would take the end of the file for a size.
// Unknown for files that do not start like their format, other extensions
// and missing files: the loader refuses or reports those itself.  A new BMP
// is a true-colour BMP that only read_new_bmp reads; layout says where.
int check_image_header(const char *path, long *w, long *h, int *bits, new_bmp *layout);

// The 24-bit colour of a terrain code and of a map thing's kind in a
// painted map (-1 for a code no pixel paints), and the bit that, flipped in
// the colour of a special tile or a mark, names the ground GROUND under it.
int legend_colour(int code);
int mark_colour(int kind);
int ground_naming_bit(int ground);

#endif
