// Fire animation: generated flame frames and their additive drawing.
#include "draw/draw.h"

int fire_palette[256];
BITMAP *fire_frames[256];
bool fire_frames_ready;

void make_fire_palette() {}
int make_fire_frames(BITMAP **, int, int, int, int, int, int, void (*)(int)) { return 1; }
void draw_fire_frame(BITMAP *, BITMAP *, int, int, const int *) {}
