// Presentation: frame composition, cameras, status strips and the fire animation.
#ifndef QUARRIX_DRAW_H
#define QUARRIX_DRAW_H

#include <allegro.h>

extern int fire_palette[256];
extern BITMAP *fire_frames[256];
// Set when make_fire_frames succeeded at start-up; no fires are drawn otherwise.
extern bool fire_frames_ready;

void draw_frame();
int light_color(int light, int colour);
void update_camera(int player);
void make_fire_palette();

int make_fire_frames(BITMAP **frames, int count, int width, int height, int walk,
                     int sources, int half_width, void (*progress)(int));
void draw_fire_frame(BITMAP *target, BITMAP *frame, int x, int y, const int *palette);

#endif
