// Navigation: distance maps, black list, rays and line of sight.
#include "game/game.h"

void set_collect(int, int, int) {}
int build_distance_map(BITMAP *, int, int, black_list_entry *, int) { return 0; }
void flood_distance(int, int, int) {}
void sort_black_list(int, int) {}
void trace_ray(int *, int *, int, int) {}
int line_of_sight(int, int, point32) { return 0; }
