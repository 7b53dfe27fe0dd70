// Engine state shared by the engine's own files; nothing outside src/engine includes this.
#ifndef QUARRIX_ENGINE_LOCAL_H
#define QUARRIX_ENGINE_LOCAL_H

#include "engine/engine.h"

struct tile_slot {
    packed_tile *packed; // null when the slot is empty
    BITMAP *copy;        // unshaded copy of the uploaded image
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
};

extern engine_state engine;

// Empties the lit-tile cache, keeping its images for reuse (cache.cpp).
void cache_forget_images();

#endif
