// The computer driver of an idle tank.
#include "game/game.h"

void drive_by_computer(tank *) {}
