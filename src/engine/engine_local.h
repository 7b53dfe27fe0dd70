// Engine state shared by the engine's own files; nothing outside src/engine includes this.
#ifndef QUARRIX_ENGINE_LOCAL_H
#define QUARRIX_ENGINE_LOCAL_H

#include "engine/engine.h"

#include <cstdint>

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
