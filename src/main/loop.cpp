// Main loop: fixed-rate logic ticks, frames as fast as possible, the program keys.
#include "main/frame.h"

int logic_rate = 30;
int sample_frequency = 1000;
std::atomic<int> pending_ticks{1};
unsigned int tick_count;
std::atomic<int> frames_this_second{0};
int fps_last, fps_total, fps_seconds;
int shot_number;

void run_main_loop() {}
void run_tick() {}
void handle_control_keys() {}
void set_logic_rate(int rate)
{
    logic_rate = rate;
    sample_frequency = logic_rate * 1000 / 30;
}
int next_free_shot(char *, int) { return shot_number; }
