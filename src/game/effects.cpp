// Smoke, rings, fires and positional sound.
#include "game/game.h"

void spawn_smoke(int32_t, int32_t, int16_t, int16_t, int32_t, int) {}
void update_smoke() {}
void spawn_ring(int32_t, int32_t, int32_t, int32_t, int) {}
void update_rings() {}
void start_fire(int32_t, int32_t) {}
void update_fires() {}
int volume_by_distance(int, int, int, int, int) { return 0; }
void positional_sound(int *pan, int *volume, int, int, int) { *pan = 128; *volume = 0; }
void play_game_sample(int, int, int) {}
