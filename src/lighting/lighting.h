// Lighting: the light map and its per-tick pass, the light sprites, and the dissolve blender the fades use.
#ifndef QUARRIX_LIGHTING_H
#define QUARRIX_LIGHTING_H

#include <allegro.h>

/*
 * The light map holds one 24-bit pixel per map tile, per component 128
 * neutral; the tile engine lights each tile by its pixel.  The light pass
 * (lighting.cpp tells how) paints the glows of the tanks, turrets, fires
 * and explosions and the headlights' beams into it and fades it back
 * toward the ambient light.
 * lighting_local.h is the lighting's own: the sprites, the beams, the
 * blenders and the smoothing.
 */

// Whether the light pass runs (the lighting setting; a match's set-up sets it).
extern bool lighting_enabled;
// The light map, and the packed 24-bit day-time light it returns to.
extern BITMAP *light_map;
extern int ambient_light;

// Makes the light sprites at start-up: 0 on success.
int make_light_sprites();
// The light pass of one tick.
void update_lighting();

// The dissolve blender of the screen's fades and the position of its pattern.
void set_dissolve_blender(int red, int green, int blue, int alpha);
void set_dissolve_position(int position);
// draw_trans_sprite under the dissolve blender, exactly, without a blender
// call per pixel; 1 when it drew the pixels itself, 0 when it handed them to
// the library (another blender or depth, not a memory bitmap, ...).
int dissolve_sprite(BITMAP *target, BITMAP *sprite, int x, int y);

#endif
