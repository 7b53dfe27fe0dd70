// Intro: 3D text scene model, renderer and scripted playback.
#ifndef QUARRIX_INTRO_H
#define QUARRIX_INTRO_H

#include <allegro.h>

/*
 * The intro draws words as solid, lit 3D letters.  A line of text is drawn
 * into a bitmap with the built-in font and every set pixel becomes a small
 * box; where the outline runs diagonally the empty pixel between two set
 * ones gets a 45-degree bevel instead of two walls.  Vertices and planes are
 * shared between the polygons of an object, and per-frame stamps make the
 * renderer transform, light and cull each of them only once per frame.  The
 * scene holds one camera and at most five point lights.  All lists are
 * singly linked with new elements at the front.  A failed argument check
 * ends the program with exit code 1 (intro_check_failed); running out of
 * memory is reported to the caller instead.  intro_local.h is the intro's
 * own: the scene model, the renderer and the script.
 */

// Plays the intro on the screen, composed in BACK (FADE for its fades),
// until its script ends, Escape or a stop; 0, or 1 without memory for the scene.
int run_intro(BITMAP *back, BITMAP *fade);

#endif
