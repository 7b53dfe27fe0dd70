// Map drawing into the target view.
#include "engine/engine.h"

void engine_draw_map(int, int) {}
