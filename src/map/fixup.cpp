// Map fix-up: blend cells, ground under special tiles, corner blends.
#include "map/map_local.h"
#include "system/system.h"

/*
 * Only green ground, yellow ground and water have corner-blend tiles.  A
 * base tile is drawn from its own cell and its right, lower and lower-right
 * neighbours, one base-3 digit per corner (green 0, yellow 1, water 2), so
 * its code is 25 + 27 TL + 9 TR + 3 BL + BR; the uniform combinations keep
 * the plain codes 2, 6 and 10.  Four passes over the whole map:
 *   1. blend cells (5, 9) take the majority of their eight neighbours, in
 *      place, so each one sees the cells above and to its left resolved;
 *   2. every other non-base cell gets the majority ground of its neighbours
 *      as they were after pass 1, so that walls and turrets blend in, or
 *      the ground a map image named for it;
 *   3. every cell gets its corner-blend code (corners outside the map copy
 *      the cell itself);
 *   4. the special codes saved after pass 1 are put back.
 * All reads go through getpixel, so cells outside the map count for nothing.
 */

static bool is_base(int code)
{
    return code == TERRAIN_GREEN || code == TERRAIN_YELLOW || code == TERRAIN_WATER;
}

static int digit_of(int code)
{
    return code == TERRAIN_WATER ? 2 : code == TERRAIN_YELLOW ? 1 : 0;
}

// The base code that occurs strictly more often than each other one among
// the eight neighbours of (x, y); green ground on a tie or with none at all.
static int majority_around(BITMAP *bmp, int x, int y)
{
    int count[3] = {0, 0, 0};
    for (int dy = -1; dy <= 1; dy++) {
        for (int dx = -1; dx <= 1; dx++) {
            if (dx == 0 && dy == 0)
                continue;
            int c = getpixel(bmp, x + dx, y + dy);
            if (is_base(c))
                count[digit_of(c)]++;
        }
    }
    if (count[1] > count[0] && count[1] > count[2])
        return TERRAIN_YELLOW;
    if (count[2] > count[0] && count[2] > count[1])
        return TERRAIN_WATER;
    return TERRAIN_GREEN;
}

void fixup_map_ex(BITMAP *map)
{
    fixup_map_grounds(map, nullptr);
}

void fixup_map_grounds(BITMAP *map, BITMAP *grounds)
{
    int w = map->w, h = map->h;

    BITMAP *temp = create_bitmap_ex(8, w, h);
    if (!temp)
        fatal_exit("Damn!  Not enough memory (in fixup_map_ex,temp)\n");
    clear_bitmap(temp);
    BITMAP *temp2 = create_bitmap_ex(8, w, h);
    if (!temp2)
        fatal_exit("Damn!  Not enough memory (in fixup_map_ex,temp2)\n");
    clear_bitmap(temp2);

    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int c = getpixel(map, x, y);
            if (c == TERRAIN_BLEND_YELLOW || c == TERRAIN_BLEND_BLUE)
                putpixel(map, x, y, majority_around(map, x, y));
        }
    }

    blit(map, temp2, 0, 0, 0, 0, w, h);

    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (is_base(getpixel(map, x, y)))
                continue;
            int named = grounds ? getpixel(grounds, x, y) : 0;
            putpixel(map, x, y, is_base(named) ? named : majority_around(temp2, x, y));
        }
    }

    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int own = digit_of(getpixel(map, x, y));
            int corner[3];
            const int offset[3][2] = {{1, 0}, {0, 1}, {1, 1}};
            for (int i = 0; i < 3; i++) {
                int c = getpixel(map, x + offset[i][0], y + offset[i][1]);
                corner[i] = c < 0 ? own : digit_of(c);
            }
            int v = 27 * own + 9 * corner[0] + 3 * corner[1] + corner[2];
            int code = v == 0 ? TERRAIN_GREEN : v == 40 ? TERRAIN_YELLOW : v == 80 ? TERRAIN_WATER : v + 25;
            putpixel(temp, x, y, code);
        }
    }

    blit(temp, map, 0, 0, 0, 0, w, h);

    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int c = getpixel(temp2, x, y);
            if (!is_base(c))
                putpixel(map, x, y, c);
        }
    }

    destroy_bitmap(temp);
    destroy_bitmap(temp2);
}
