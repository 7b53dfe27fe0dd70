// Blenders: lighten, darken and dissolve.
#include "lighting/lighting.h"

void set_lighten_blender(int, int, int, int) {}
void set_darken_blender(int, int, int, int) {}
void set_dissolve_blender(int, int, int, int) {}
void set_dissolve_position(int) {}
unsigned long lighten_blender15(unsigned long x, unsigned long, unsigned long) { return x; }
unsigned long lighten_blender16(unsigned long x, unsigned long, unsigned long) { return x; }
unsigned long lighten_blender24(unsigned long x, unsigned long, unsigned long) { return x; }
unsigned long darken_blender15(unsigned long x, unsigned long, unsigned long) { return x; }
unsigned long darken_blender16(unsigned long x, unsigned long, unsigned long) { return x; }
unsigned long darken_blender24(unsigned long x, unsigned long, unsigned long) { return x; }
unsigned long dissolve_blender(unsigned long x, unsigned long, unsigned long) { return x; }
