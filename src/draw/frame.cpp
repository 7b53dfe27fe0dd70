// Frame composition, object lighting and the view cameras.
#include "draw/draw.h"

void draw_frame() {}
int light_color(int, int colour) { return colour; }
void update_camera(int) {}
