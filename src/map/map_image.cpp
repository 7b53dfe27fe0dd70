// Map from image: one pixel per tile, colours by the legend.
#include "map/map.h"

void load_map_from_image(const char *) {}
