// Lighting: the light map, light sprites, the per-tick light pass, blenders and smoothing.
#ifndef QUARRIX_LIGHTING_H
#define QUARRIX_LIGHTING_H

#include <allegro.h>

// One 24-bit pixel per map tile; per component 128 is neutral.
extern BITMAP *light_map;
// The packed 24-bit day-time light the light map returns to.
extern int ambient_light;

extern BITMAP *fire_light;
extern BITMAP *explosion_lights[30];
// The glows of the teams' tanks and turrets, in their looks' light tints.
extern BITMAP *red_light;
extern BITMAP *green_light;
extern BITMAP *blue_light;
// Radius in light-map pixels of the explosion light of each age.
extern const int explosion_light_radius[30];

BITMAP *make_light_sprite(int radius, int red, int green, int blue);
// Makes fire_light, explosion_lights and the three side lights; 0 on success.
int make_light_sprites();
void update_lighting();
// The origin tile of the beams traced by headlight_ray (set per tank by the pass).
void set_headlight_origin(int column, int row);
// do_arc point callback: one beam from the origin tile toward (x, y); d is unused.
void headlight_ray(BITMAP *bmp, int x, int y, int d);

void set_lighten_blender(int red, int green, int blue, int alpha);
void set_darken_blender(int red, int green, int blue, int alpha);
void set_dissolve_blender(int red, int green, int blue, int alpha);
void set_dissolve_position(int position);
// draw_trans_sprite under the dissolve blender, exactly, without a blender
// call per pixel; 1 when it drew the pixels itself, 0 when it handed them to
// the library (another blender or depth, not a memory bitmap, ...).
int dissolve_sprite(BITMAP *target, BITMAP *sprite, int x, int y);

unsigned long lighten_blender15(unsigned long x, unsigned long y, unsigned long n);
unsigned long lighten_blender16(unsigned long x, unsigned long y, unsigned long n);
unsigned long lighten_blender24(unsigned long x, unsigned long y, unsigned long n);
unsigned long darken_blender15(unsigned long x, unsigned long y, unsigned long n);
unsigned long darken_blender16(unsigned long x, unsigned long y, unsigned long n);
unsigned long darken_blender24(unsigned long x, unsigned long y, unsigned long n);
unsigned long dissolve_blender(unsigned long x, unsigned long y, unsigned long n);

void blur_rect(BITMAP *bmp, int x1, int y1, int x2, int y2);

#endif
