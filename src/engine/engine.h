// Lighted tile engine: packed tiles, shading, the lit-tile cache, map drawing and brightness.
#ifndef QUARRIX_ENGINE_H
#define QUARRIX_ENGINE_H

#include <allegro.h>

/*
 * The lighted tile engine draws the landscape in 15- and 16-bit colour only.
 * Every uploaded tile is kept packed: sixteen palette colours in the screen's
 * pixel format and four bits per pixel, two pixels per byte (low nibble the
 * left pixel).  Lighting a tile only recolours the sixteen palette entries:
 * each field is multiplied by the light component and divided by gamma,
 * capped at the field's maximum (in 16-bit vector lanes where SSE2 exists).
 * A 256-entry table then turns every packed byte into both finished pixels
 * at once, so a tile row is written as one 32-bit store per pixel pair, four
 * bytes per loop step; where a clip edge splits a pair, the lone pixel at
 * that end of the row is written by itself.  Tiles are square, of even width.
 *
 * Map drawing walks the map grid and the light map (one 24-bit pixel per
 * tile) through their line pointers and lights each visible tile by its
 * light pixel, either by shading it on the spot or by copying a finished
 * image from the lit-tile cache.  The cache keeps a fixed number of images;
 * each tile slot has a binary search tree of its images ordered by the light
 * colour with its low bits masked off (cache_accuracy), and a miss refills an
 * entry found by a short scan for a small use count from a moving cursor.
 * A change of gamma empties every tree.
 * Parts of a view outside the map are drawn black.  Smooth drawing (a look
 * the player may choose) lights every pixel by light blended between the
 * tile centres instead, from tile images kept unpacked beside the packed ones.
 *
 * scale_brightness scales every field of a 15- or 16-bit bitmap by n/32 with
 * two multiplications per pair of pixels in one word (two such words per
 * 64-bit step), without branches or tables.  engine_local.h is the
 * engine's own: the packed tiles, the cache's parts, the engine state.
 */

// Set-up: 0 on success, 1 on failure.  A tile slot is a terrain code.
int engine_init(int tile_size);
void engine_reset();
int engine_upload_tile(int slot, BITMAP *source);
// The mean colour of an uploaded tile (its packed colours), made with
// makecol; 0 for an empty slot.
int engine_tile_colour(int slot);
// What is drawn: the map grid, the light map (both offset by a column and a
// row), the bitmap drawn into, and the divisor of the light in shading
// (values below 1 count as 1).
void engine_set_map(BITMAP *map, int column_offset, int row_offset);
void engine_set_light_map(BITMAP *light, int column_offset, int row_offset);
void engine_set_target(BITMAP *target);
// Divisor of the light in shading; values below 1 count as 1.  A change
// empties the lit-tile cache, so every tile shows the new brightness.
void engine_set_gamma(int divisor);

// The lit-tile cache: SIZE images; accuracy is the bits kept per light
// component, clamped into 0..MAX_CACHE_ACCURACY.  The hit percentage is the
// status line's.
#define MAX_CACHE_ACCURACY 8
int engine_init_cache(int size, int accuracy);
double engine_cache_hit_percentage();

// Drawing: the target's clip rectangle showing the world from (scroll_x,
// scroll_y); one tile lit by (red, green, blue), from the cache when on.
void engine_draw_map(int scroll_x, int scroll_y);
BITMAP *engine_get_lit_tile(int slot, int red, int green, int blue);
// The same with smooth light (smooth.cpp): each pixel lit by the light
// blended between the centres of the four tiles around it, never through
// the lit-tile cache.  Tile sizes other than 16, 32, 64 and 128 are drawn flat.
void engine_draw_map_smooth(int scroll_x, int scroll_y);
// The packed 24-bit light that smooth drawing gives the world pixel (x, y).
int engine_smooth_light_at(int x, int y);

// Copies source into dest with every field scaled by factor / 32 (0..32), at
// any width: the fades of the screen.  Both must have the same size and depth;
// otherwise dest is left alone.
void scale_brightness_any_width(BITMAP *source, BITMAP *dest, int factor);

#endif
