// Light map smoothing.
#include "lighting/lighting.h"

void blur_rect(BITMAP *, int, int, int, int) {}
