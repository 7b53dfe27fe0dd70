// The lighting's own: the light sprites, the headlights' beams, the blenders and the smoothing.
#ifndef QUARRIX_LIGHTING_LOCAL_H
#define QUARRIX_LIGHTING_LOCAL_H

#include "lighting/lighting.h"

extern BITMAP *fire_light;
extern BITMAP *explosion_lights[30];
// The glows of the teams' tanks and turrets, in their looks' light tints.
extern BITMAP *red_light;
extern BITMAP *green_light;
extern BITMAP *blue_light;
// Radius in light-map pixels of the explosion light of each age.
extern const int explosion_light_radius[30];

BITMAP *make_light_sprite(int radius, int red, int green, int blue);
// The origin tile of the beams traced by headlight_ray (set per tank by the pass).
void set_headlight_origin(int column, int row);
// do_arc point callback: one beam from the origin tile toward (x, y); d is unused.
void headlight_ray(BITMAP *bmp, int x, int y, int d);

void set_lighten_blender(int red, int green, int blue, int alpha);
void set_darken_blender(int red, int green, int blue, int alpha);

unsigned long lighten_blender15(unsigned long x, unsigned long y, unsigned long n);
unsigned long lighten_blender16(unsigned long x, unsigned long y, unsigned long n);
unsigned long lighten_blender24(unsigned long x, unsigned long y, unsigned long n);
unsigned long darken_blender15(unsigned long x, unsigned long y, unsigned long n);
unsigned long darken_blender16(unsigned long x, unsigned long y, unsigned long n);
unsigned long darken_blender24(unsigned long x, unsigned long y, unsigned long n);
unsigned long dissolve_blender(unsigned long x, unsigned long y, unsigned long n);

void blur_rect(BITMAP *bmp, int x1, int y1, int x2, int y2);

#endif
