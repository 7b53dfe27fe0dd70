// Intro: 3D text scene model, renderer and scripted playback.
#ifndef QUARRIX_INTRO_H
#define QUARRIX_INTRO_H

#include <allegro.h>

int run_intro(BITMAP *back, BITMAP *fade);

#endif
