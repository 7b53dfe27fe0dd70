// Map to image: the grid and its things as a painted map that the image builder reads back the same.
#include "map/map_local.h"

#include <cstdio>
#include <vector>

/*
 * The image builder makes the grid through the fix-up pass, so the image
 * holds what the fix-up starts from: each base tile in its own ground (the
 * top-left corner of its blend), each special tile and turret in its legend
 * colour, and the tanks' start markers.  The ground under a special tile is
 * no longer in the grid (the generator paints its walls, obstacles and
 * turrets after the fix-up); it shows only in the corners of the blends to
 * its left and above, is read back from there, and is named in the
 * special's colour (its lowest bit of one channel flipped), as is the
 * ground under each start marker.  A special whose ground no blend shows
 * keeps its plain colour: its ground changes no tile.
 */

static int ground_of_digit(int digit)
{
    return digit == 0 ? TERRAIN_GREEN : digit == 1 ? TERRAIN_YELLOW : TERRAIN_WATER;
}

// The corner digits (top left, top right, bottom left, bottom right) of a
// base tile's code; false for any other code.
static bool corners_of(int code, int d[4])
{
    if (code == TERRAIN_GREEN || code == TERRAIN_YELLOW || code == TERRAIN_WATER) {
        d[0] = d[1] = d[2] = d[3] = code == TERRAIN_GREEN ? 0 : code == TERRAIN_YELLOW ? 1 : 2;
        return true;
    }
    if (code < TERRAIN_BLEND_FIRST || code > TERRAIN_BLEND_LAST)
        return false;
    int v = code - TERRAIN_BLEND_FIRST;
    d[0] = v / 27;
    d[1] = v / 9 % 3;
    d[2] = v / 3 % 3;
    d[3] = v % 3;
    return true;
}

// The ground the fix-up gave the special tile (x, y), from the top-right
// corner of the tile to its left, the bottom-left of the one above or the
// bottom-right of the one above and left; 0 when none of them is a base tile.
static int ground_under(int x, int y)
{
    int d[4];
    if (x > 0 && corners_of(map_grid->line[y][x - 1], d))
        return ground_of_digit(d[1]);
    if (y > 0 && corners_of(map_grid->line[y - 1][x], d))
        return ground_of_digit(d[2]);
    if (x > 0 && y > 0 && corners_of(map_grid->line[y - 1][x - 1], d))
        return ground_of_digit(d[3]);
    return 0;
}

BITMAP *map_to_image(char *why, int size)
{
    std::vector<int> thing_at((size_t)map_w * map_h, -1);
    for (int i = 0; i < map_thing_count; i++)
        thing_at[(size_t)map_things[i].tile_y * map_w + map_things[i].tile_x] = map_things[i].kind;

    BITMAP *image = create_bitmap_ex(24, map_w, map_h);
    if (!image) {
        snprintf(why, size, "not enough memory for a %dx%d picture", map_w, map_h);
        return nullptr;
    }
    for (int y = 0; y < map_h; y++) {
        for (int x = 0; x < map_w; x++) {
            int code = map_grid->line[y][x];
            int kind = thing_at[(size_t)y * map_w + x];
            int d[4];
            int colour;
            if (kind >= 0 && thing_start_tank(kind) >= 0) {
                if (!corners_of(code, d)) {
                    snprintf(why, size, "the %s tank's start tile (%d, %d) is not on open ground",
                             thing_start_tank(kind) == 0 ? "red" : "blue", x, y);
                    destroy_bitmap(image);
                    return nullptr;
                }
                colour = mark_colour(kind) ^ ground_naming_bit(ground_of_digit(d[0]));
            } else if (corners_of(code, d)) {
                colour = legend_colour(ground_of_digit(d[0]));
            } else {
                colour = code == TERRAIN_TURRET ? (kind >= 0 ? mark_colour(kind) : -1) : legend_colour(code);
                if (colour < 0) {
                    snprintf(why, size, "the tile (%d, %d) holds terrain %d, which no colour of a "
                             "painted map makes", x, y, code);
                    destroy_bitmap(image);
                    return nullptr;
                }
                int ground = ground_under(x, y);
                if (ground)
                    colour ^= ground_naming_bit(ground);
            }
            putpixel(image, x, y, colour);
        }
    }
    return image;
}
