// Presentation internals shared by the draw folder's files: the clear look's pieces.
#ifndef QUARRIX_DRAW_LOCAL_H
#define QUARRIX_DRAW_LOCAL_H

#include "draw/draw.h"

struct view;

// The packed 24-bit light an object at the world point (x, y) takes: the
// light-map pixel of its tile, or in the clear look the smooth light there.
int light_at(int x, int y);

// The clear look's shape marks, in COLOUR, as the team list gives them
// (a bar across the red side's turret disc and hull, a ring on the blue
// side's, nothing on neutral ones).
void draw_turret_mark(BITMAP *bmp, int x, int y, int team, int colour);
// POINTS: the hull's four corners in the view, corner 0 to 3 around it.
void draw_tank_mark(BITMAP *bmp, const int points[8], int x, int y, int team, int colour);

// A smoke puff's colour as drawn: a destroyed tank's in the palette's shade.
int smoke_colour(int colour);

// TEXT at (x, y) in COLOUR with a one-pixel OUTLINE all around its glyphs.
void outlined_text(BITMAP *bmp, const char *text, int x, int y, int colour, int outline);

// The view's smoke puffs, soft, none more than MAX_SMOKE_OPACITY / 256 opaque
// and all together leaving at least a quarter of the picture under them.
void draw_soft_smoke(BITMAP *bmp, const view &cam);

// The clear look's status display, messages, prompts, small maps and debug overlay.
void draw_clear_status();

// The debug overlay of the computer driver (hud.cpp), either look, while F3
// is held: the distance maps, drawn under the texts, and their lines, placed
// last among the texts.
void draw_computer_maps();
void draw_computer_lines();

// The boxes of the texts written into each view this frame (hud.cpp), in the
// view's coordinates, that keep later texts and the pause notice off them.
// begin_view_texts forgets them and the kept-clear boxes; keep_view_clear
// gives a view's one box that no text may meet besides the texts (the small map).
void begin_view_texts();
void keep_view_clear(int player, int x, int y, int w, int h);
void note_text(int player, int x, int y, int w, int h);
// The row nearest to WANT, below it first, within top..bottom - h, at which a
// w x h box at x meets no text nor kept-clear box of the view PLAYER (-1: of
// both views, each at its place on the screen), nor the box clear_of when
// there is one; WANT when there is none.
int free_row(int views_of, int x, int w, int h, int want, int top, int bottom,
             const text_box *clear_of = nullptr);
// Whether a box in the view's coordinates meets no text nor kept-clear box of it.
bool view_box_free(int player, int x, int y, int w, int h);
// The rows of a view the strips leave to texts: top .. bottom - 1.
void view_text_rows(int *top, int *bottom);

#endif
