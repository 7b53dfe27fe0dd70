// What start-up sets up and every layer reads: the settings' flags, the screen buffers, the datafiles, the game clock.
#include "system/system.h"

int screen_w = 640, screen_h = 480;
int color_depth = 16;
bool fullscreen;
bool lighting_enabled = true;
bool sound_enabled = false;
bool random_map = true;
bool play_intro = true;
bool frame_cap;
int view_w = 320, view_h = 456;

BITMAP *back_buffer;
BITMAP *fade_buffer;
BITMAP *left_view;
BITMAP *right_view;

DATAFILE *land_data;
DATAFILE *explode_data;
DATAFILE *sample_data;

int logic_rate = 30;
int sample_frequency = 1000;
std::atomic<int> pending_ticks{1};
unsigned int tick_count;
std::atomic<int> frames_this_second{0};
int fps_last, fps_total, fps_seconds;

SAMPLE *game_sample(int n)
{
    if (!sound_enabled || !sample_data || n < 0)
        return nullptr;
    for (int i = 0; i <= n; i++)
        if (sample_data[i].type == DAT_END)
            return nullptr;
    if (sample_data[n].type != DAT_SAMPLE)
        return nullptr;
    return static_cast<SAMPLE *>(sample_data[n].dat);
}
