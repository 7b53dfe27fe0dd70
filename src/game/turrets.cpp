// Turrets and bases.
#include "game/game.h"

int turrets_under_attack = -1;

void update_turrets() {}
int find_turret_slot() { return -1; }
int build_turret(int, int, int) { return -1; }
int scan_for_target(float, float, float, int, int) { return 0; }
float turn_towards(float a, float, float, int *arrived) { *arrived = 0; return a; }
