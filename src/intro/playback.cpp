// Intro playback and its script.
#include "intro/intro.h"

int run_intro(BITMAP *, BITMAP *) { return 0; }
