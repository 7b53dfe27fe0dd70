// Lit-tile cache.
#include "engine/engine.h"

int engine_init_cache(int, int) { return 0; }
int engine_set_cache_size(int) { return 0; }
BITMAP *engine_cache_lookup(int, int) { return nullptr; }
BITMAP *engine_get_lit_tile(int, int, int, int) { return nullptr; }
double engine_cache_hit_percentage() { return 0; }
