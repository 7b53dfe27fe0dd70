// Tank control and movement.
#include "game/game.h"

void update_tanks() {}
int turn_direction(float, float, float) { return 0; }
void trace_aim(float *, float *, float, float) {}
