// Shells, explosions and damage.
#include "game/game.h"

int spawn_shell(int32_t, int32_t, float, int32_t, int16_t, int32_t) { return -1; }
void spawn_explosion(float, float, float, float, int16_t, int32_t) {}
void update_shells() {}
void update_explosions() {}
