// Map drawing into the target view.
#include "engine/engine_local.h"

#include <cstring>

struct clip_rect {
    int left, top, right, bottom; // right and bottom exclusive
};

// Fills the part of the tile square at (x, y) that lies inside the rectangle.
static void fill_black(BITMAP *dest, const clip_rect &c, int x, int y, int size)
{
    int x1 = x > c.left ? x : c.left;
    int y1 = y > c.top ? y : c.top;
    int x2 = x + size < c.right ? x + size : c.right;
    int y2 = y + size < c.bottom ? y + size : c.bottom;
    if (x1 < x2 && y1 < y2)
        rectfill(dest, x1, y1, x2 - 1, y2 - 1, 0);
}

// Copies the part of a finished tile image that lies inside the rectangle,
// row by row: both are memory bitmaps of the same depth, and the library's
// blit would clip to the target's clip rectangle even with clipping off.
static void copy_clipped(BITMAP *image, BITMAP *dest, const clip_rect &c, int x, int y, int size)
{
    int sx = c.left - x > 0 ? c.left - x : 0;
    int sy = c.top - y > 0 ? c.top - y : 0;
    int w = (size < c.right - x ? size : c.right - x) - sx;
    int h = (size < c.bottom - y ? size : c.bottom - y) - sy;
    if (w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; r++)
        memcpy(dest->line[y + sy + r] + 2 * (x + sx), image->line[sy + r] + 2 * sx, (size_t)w * 2);
}

static bool usable_grid(BITMAP *bmp, int depth)
{
    return bmp && is_memory_bitmap(bmp) && bitmap_color_depth(bmp) == depth;
}

void engine_draw_map(int scroll_x, int scroll_y)
{
    BITMAP *dest = engine.target;
    int size = engine.tile_size;
    if (!dest || size <= 0 || !is_memory_bitmap(dest))
        return;
    int depth = bitmap_color_depth(dest);
    if (depth != 15 && depth != 16)
        return;

    clip_rect clip;
    if (dest->clip)
        clip = {dest->cl, dest->ct, dest->cr, dest->cb};
    else
        clip = {0, 0, dest->w, dest->h};

    // Shading works on pixel pairs, so every tile starts on an even x.
    scroll_x &= ~1;
    int first_column = scroll_x >> engine.tile_shift;
    int first_row = scroll_y >> engine.tile_shift;
    int first_x = clip.left - (scroll_x & engine.tile_mask);
    int first_y = clip.top - (scroll_y & engine.tile_mask);

    // Cells outside the map grid or the light map are drawn black.
    BITMAP *map = usable_grid(engine.map, 8) ? engine.map : nullptr;
    BITMAP *light = usable_grid(engine.light_map, 24) ? engine.light_map : nullptr;
    bool cached = engine.cache_size > 0;

    int row = first_row;
    for (int y = first_y; y < clip.bottom; y += size, row++) {
        int map_row = row + engine.map_row;
        int light_row = row + engine.light_row;
        bool row_inside = map && light && map_row >= 0 && map_row < map->h && light_row >= 0 &&
                          light_row < light->h;
        const unsigned char *cells = row_inside ? map->line[map_row] : nullptr;
        const unsigned char *lights = row_inside ? light->line[light_row] : nullptr;

        int column = first_column;
        for (int x = first_x; x < clip.right; x += size, column++) {
            int map_column = column + engine.map_column;
            int light_column = column + engine.light_column;
            if (!row_inside || map_column < 0 || map_column >= map->w || light_column < 0 ||
                light_column >= light->w) {
                fill_black(dest, clip, x, y, size);
                continue;
            }
            int code = cells[map_column];
            const unsigned char *p = lights + 3 * light_column;
            int colour = p[0] | p[1] << 8 | p[2] << 16;

            // Cached images have the colour depth the cache was made in; a
            // target of another depth is shaded directly.
            if (cached) {
                BITMAP *image = engine_cache_lookup(code, colour);
                if (bitmap_color_depth(image) == depth) {
                    copy_clipped(image, dest, clip, x, y, size);
                    continue;
                }
            }
            const packed_tile *tile = engine.tile_set[code].packed;
            if (tile)
                shade_tile(dest, tile, x, y, (colour >> _rgb_r_shift_24) & 255,
                           (colour >> _rgb_g_shift_24) & 255, (colour >> _rgb_b_shift_24) & 255);
            else
                fill_black(dest, clip, x, y, size);
        }
    }
}
