// Random map generator: painter, tanks and guards, walls, obstacles, turrets by distance.
#include "map/map.h"

void generate_random_map() {}
