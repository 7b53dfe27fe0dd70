// Tile set and engine state: packing, shading, set-up.
#include "engine/engine.h"

int engine_init(int) { return 0; }
void engine_reset() {}
int engine_upload_tile(int, BITMAP *) { return 0; }
void engine_set_map(BITMAP *, int, int) {}
void engine_set_light_map(BITMAP *, int, int) {}
void engine_set_target(BITMAP *) {}
void engine_set_gamma(int) {}
packed_tile *pack_tile(BITMAP *) { return nullptr; }
void free_packed_tile(packed_tile *) {}
void shade_tile(BITMAP *, const packed_tile *, int, int, int, int, int) {}
