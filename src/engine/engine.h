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
 * 64-bit step), without branches or tables.
 */

enum { ENGINE_SLOTS = 1024 };

// One tile in packed form; the record and its pixel block are freed together.
struct packed_tile {
    int width;
    int height;
    int has_mask;              // 1 when entry 0 is the mask colour of transparent pixels
    unsigned char *pixels;     // width / 2 bytes per row, low nibble = left pixel
    unsigned short palette[16]; // screen pixel format
};

// Set-up: 0 on success, 1 on failure.
int engine_init(int tile_size);
void engine_reset();
int engine_upload_tile(int slot, BITMAP *source);
// The mean colour of an uploaded tile (its packed colours), made with
// makecol; 0 for an empty slot.
int engine_tile_colour(int slot);
void engine_set_map(BITMAP *map, int column_offset, int row_offset);
void engine_set_light_map(BITMAP *light, int column_offset, int row_offset);
void engine_set_target(BITMAP *target);
// Divisor of the light in shading; values below 1 count as 1.  A change
// empties the lit-tile cache, so every tile shows the new brightness.
void engine_set_gamma(int divisor);

packed_tile *pack_tile(BITMAP *source);
void free_packed_tile(packed_tile *tile);
// Writes the tile lit by (red, green, blue) with its top left corner at (x, y)
// of a 15- or 16-bit memory bitmap, clipped to its clip rectangle when
// clipping is on.
void shade_tile(BITMAP *dest, const packed_tile *tile, int x, int y, int red, int green, int blue);
// On by default: shade_tile writes rows thirty-two pixels at a time with AVX2
// where the processor has it (the same pixels); off, through its pair table.
void engine_use_avx2_shading(int on);

// Accuracy is the bits kept per light component, clamped into 0..MAX_CACHE_ACCURACY.
#define MAX_CACHE_ACCURACY 8
int engine_init_cache(int size, int accuracy);
int engine_set_cache_size(int n);
BITMAP *engine_cache_lookup(int slot, int light);
BITMAP *engine_get_lit_tile(int slot, int red, int green, int blue);
double engine_cache_hit_percentage();
// hits * 100 / (hits + misses), 0..100; 0 before the first lookup.
double engine_hit_percentage_of(long long hits, long long misses);
// Lookups answered from the cache and lookups that shaded, since start-up.
void engine_cache_counts(long long *hits, long long *misses);

// Draws the target's clip rectangle showing the world from (scroll_x, scroll_y).
void engine_draw_map(int scroll_x, int scroll_y);

// The same with smooth light (smooth.cpp): each pixel lit by the light
// blended between the centres of the four tiles around it, never through
// the lit-tile cache.  Tile sizes other than 16, 32, 64 and 128 are drawn flat.
void engine_draw_map_smooth(int scroll_x, int scroll_y);
// The packed 24-bit light that smooth drawing gives the world pixel (x, y).
int engine_smooth_light_at(int x, int y);
// The forms of smooth drawing, which give the same pixels: plain C, eight
// pixels at a time with SSE2, sixteen with AVX2.  The best the build and
// the processor have is used unless one is chosen (tests, benchmarks);
// returns the form chosen: FORM, or the best below it that is there.
enum { SMOOTH_PLAIN, SMOOTH_SSE2, SMOOTH_AVX2 };
int engine_smooth_form(int form);

// Copies source into dest with every field scaled by factor / 32 (0..32).
// Both must have the same size and depth and an even width; otherwise dest
// is left alone.
void scale_brightness(BITMAP *source, BITMAP *dest, int factor);
void scale_brightness15(BITMAP *source, BITMAP *dest, int factor);
void scale_brightness16(BITMAP *source, BITMAP *dest, int factor);
// The same at any width: the fades of the screen, which may be odd.
void scale_brightness_any_width(BITMAP *source, BITMAP *dest, int factor);

#endif
