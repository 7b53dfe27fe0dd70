// What every layer reads: the screen's shape start-up chose and the game clock.
#include "system/system.h"

int screen_w = 640, screen_h = 480;
int view_w = 320, view_h = 456;

unsigned int tick_count;
