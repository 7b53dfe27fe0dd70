// Start-up: configuration, graphics mode, input, sound, map, time of day, data and engine.
#include "main/frame.h"

int screen_w = 640, screen_h = 480;
int color_depth = 16;
bool lighting_enabled = true;
bool sound_enabled = false;
bool random_map = true;
bool play_intro = true;
int view_w = 320, view_h = 456;

BITMAP *back_buffer;
BITMAP *fade_buffer;
BITMAP *left_view;
BITMAP *right_view;

DATAFILE *land_data;
DATAFILE *explode_data;
DATAFILE *sample_data;

void init_game() {}

SAMPLE *game_sample(int) { return nullptr; }
