// Light map pass and light sprites.
#include "lighting/lighting.h"

BITMAP *light_map;
int ambient_light;
BITMAP *fire_light;
BITMAP *explosion_lights[30];
BITMAP *red_light;
BITMAP *green_light;
BITMAP *blue_light;
const int explosion_light_radius[30] = {25, 24, 23, 23, 22, 21, 20, 19, 18, 17, 17, 16, 15, 14, 13,
                                        12, 11, 11, 10, 9,  8,  7,  6,  6,  5,  4,  3,  2,  1,  0};

BITMAP *make_light_sprite(int, int, int, int) { return nullptr; }
int make_light_sprites() { return 0; }
void update_lighting() {}
void headlight_ray(BITMAP *, int, int, int) {}
