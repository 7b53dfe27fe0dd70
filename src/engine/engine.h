// Lighted tile engine: packed tiles, shading, the lit-tile cache, map drawing and brightness.
#ifndef QUARRIX_ENGINE_H
#define QUARRIX_ENGINE_H

#include <allegro.h>

struct packed_tile;

int engine_init(int tile_size);
void engine_reset();
int engine_upload_tile(int slot, BITMAP *source);
void engine_set_map(BITMAP *map, int column_offset, int row_offset);
void engine_set_light_map(BITMAP *light, int column_offset, int row_offset);
void engine_set_target(BITMAP *target);
void engine_set_gamma(int divisor);

packed_tile *pack_tile(BITMAP *source);
void free_packed_tile(packed_tile *tile);
void shade_tile(BITMAP *dest, const packed_tile *tile, int x, int y, int red, int green, int blue);

int engine_init_cache(int size, int accuracy);
int engine_set_cache_size(int n);
BITMAP *engine_cache_lookup(int slot, int light);
BITMAP *engine_get_lit_tile(int slot, int red, int green, int blue);
double engine_cache_hit_percentage();

void engine_draw_map(int scroll_x, int scroll_y);

void scale_brightness(BITMAP *source, BITMAP *dest, int factor);
void scale_brightness15(BITMAP *source, BITMAP *dest, int factor);
void scale_brightness16(BITMAP *source, BITMAP *dest, int factor);

#endif
