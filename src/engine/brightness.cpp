// Whole-bitmap brightness scaling.
#include "engine/engine.h"

void scale_brightness(BITMAP *, BITMAP *, int) {}
void scale_brightness15(BITMAP *, BITMAP *, int) {}
void scale_brightness16(BITMAP *, BITMAP *, int) {}
