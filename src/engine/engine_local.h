// The engine's own: packed tiles, shading, the cache's parts, the brightness forms and the engine state; nothing outside src/engine includes this but the tests.
#ifndef QUARRIX_ENGINE_LOCAL_H
#define QUARRIX_ENGINE_LOCAL_H

#include "engine/engine.h"

#include <cstdint>

enum { ENGINE_SLOTS = 1024 };

// One tile in packed form; the record and its pixel block are freed together.
struct packed_tile {
    int width;
    int height;
    int has_mask;              // 1 when entry 0 is the mask colour of transparent pixels
    unsigned char *pixels;     // width / 2 bytes per row, low nibble = left pixel
    unsigned short palette[16]; // screen pixel format
};

packed_tile *pack_tile(BITMAP *source);
void free_packed_tile(packed_tile *tile);
// Writes the tile lit by (red, green, blue) with its top left corner at (x, y)
// of a 15- or 16-bit memory bitmap, clipped to its clip rectangle when
// clipping is on.
void shade_tile(BITMAP *dest, const packed_tile *tile, int x, int y, int red, int green, int blue);
// On by default: shade_tile writes rows thirty-two pixels at a time with AVX2
// where the processor has it (the same pixels); off, through its pair table.
void engine_use_avx2_shading(int on);

// The cache's parts.
int engine_set_cache_size(int n);
BITMAP *engine_cache_lookup(int slot, int light);
// hits * 100 / (hits + misses), 0..100; 0 before the first lookup.
double engine_hit_percentage_of(long long hits, long long misses);
// Lookups answered from the cache and lookups that shaded, since start-up.
void engine_cache_counts(long long *hits, long long *misses);

// Copies source into dest with every field scaled by factor / 32 (0..32).
// Both must have the same size and depth and an even width; otherwise dest
// is left alone.
void scale_brightness(BITMAP *source, BITMAP *dest, int factor);
void scale_brightness15(BITMAP *source, BITMAP *dest, int factor);
void scale_brightness16(BITMAP *source, BITMAP *dest, int factor);

// The forms of smooth drawing, which give the same pixels: plain C, eight
// pixels at a time with SSE2, sixteen with AVX2.  The best the build and
// the processor have is used unless one is chosen (tests, benchmarks);
// returns the form chosen: FORM, or the best below it that is there.
enum { SMOOTH_PLAIN, SMOOTH_SSE2, SMOOTH_AVX2 };
int engine_smooth_form(int form);

struct tile_slot {
    packed_tile *packed; // null when the slot is empty
    BITMAP *copy;        // unshaded copy of the uploaded image
    uint16_t *unpacked;  // the packed tile's pixels, one palette colour each (smooth light)
    int average;         // the mean of those pixels, made with makecol
};

struct engine_state {
    BITMAP *map; // map grid, 8-bit, one terrain code (= slot) per tile; not owned
    int map_column, map_row;
    BITMAP *light_map; // 24-bit, one light colour per tile; not owned
    int light_column, light_row;
    BITMAP *target; // not owned
    int tile_size;
    int tile_shift;
    int tile_mask;
    BITMAP *work_bitmap; // receives lit tiles while the cache is off
    tile_slot tile_set[ENGINE_SLOTS];
    unsigned int gamma; // never 0
    int cache_size;     // 0 = cache off
    int planes_key;     // how the tiles' field planes are taken out (smooth.cpp); -1: not yet
};

extern engine_state engine;

// Empties the lit-tile cache, keeping its images for reuse (cache.cpp).
void cache_forget_images();

// Division of field x light (below 2^14) by gamma as a 16-bit multiply-high
// by m and a shift by s (exact for every such product, see tiles.cpp);
// identity for gamma 1.
struct gamma_divisor {
    uint32_t m;
    int s;
    bool identity;
};

inline gamma_divisor divisor_of(unsigned int gamma)
{
    if (gamma <= 1)
        return {0, 0, true};
    int s = 31 - __builtin_clz(gamma - 1);
    return {(uint32_t)((((uint64_t)1 << (16 + s)) + gamma - 1) / gamma), s, false};
}

// One block: the packed tile's pixels as palette colours (width x height,
// row after row), then room for its fields as smooth drawing takes them
// out: each row's red, then its green, then its blue fields.  Null when
// memory runs out; freed with free().
uint16_t *unpack_tile(const packed_tile *tile);

inline uint16_t *smooth_planes(uint16_t *unpacked, int size)
{
    return unpacked + (size_t)size * size;
}

#endif
