// Map fix-up: blend cells, ground under special tiles, corner blends.
#include "map/map.h"

void fixup_map_ex(BITMAP *) {}
