// The pictures' own: the status lines, the text boxes, the end screen's parts, the clear look's pieces, light colours, exact fast blending and scaling.
#ifndef QUARRIX_DRAW_LOCAL_H
#define QUARRIX_DRAW_LOCAL_H

#include "draw/draw.h"

// The fire animation's palette and one frame of it drawn additively.
extern int fire_palette[256];
void draw_fire_frame(BITMAP *target, BITMAP *frame, int x, int y, const int *palette);

// A colour lit by a light-map pixel.
int light_color(int light, int colour);

// The texts and markers drawn over the world at the end of a frame.
void draw_status();
// A side's strength: its tank's plus the hp of every live turret of its team.
int side_total(int player);
// The top status line: frame rate, average frame rate, game clock, cache hits
// and the note last set.
void format_status_line(char *text, int size);
// The two bottom lines of a player: strength and damage; side total, losses, average life.
void format_player_lines(int player, char *first, char *second, int size);
// A player's bottom-line colour: the team's colour, blinking white while its turrets are hit.
int player_line_colour(int player);
// Whether that blink shows white now.
bool player_line_flashes(int player);

// Where the texts of a view went in the last frame (messages, the take-over
// prompt or "REPLAY", the debug overlay's lines), in the view's coordinates,
// bands and outlines included: no two overlap, nor meet the clear look's
// small map.  Copies at most capacity boxes; returns how many.
struct text_box {
    int x, y, w, h;
};
int view_text_boxes(int player, text_box *boxes, int capacity);

// The pause notice's place: in the middle unless a text of that frame (or
// in the clear look a small map) stands where its band would be, then at
// the nearest row where none does, between the strips.  The row of its
// letters in frame coordinates:
#define PAUSE_NOTICE "PRESS PAUSE KEY AGAIN TO CONTINUE"
int pause_notice_row();
// The top row of draw_screen_notice's notice in frame coordinates.
int screen_notice_row(const char *first, const char *second, bool pause_notice_shown);

// The help over the picture in bmp: both players' keys as bound now, the
// program keys and what the figures of the status lines mean.
void draw_help(BITMAP *bmp);

// The end screen of a won match, drawn over the picture in bmp.
void draw_end_screen(BITMAP *bmp);
// Its heading ("RED WINS", "BLUE WINS", "A DRAW") and the way the match was won.
void end_screen_title(char *title, int title_size, char *reason, int reason_size);
// Its table: a figure's label and each side's figure as shown.
#define END_ROWS 9
#define END_FIGURE_SIZE 16
struct end_row {
    const char *label;
    char red[END_FIGURE_SIZE], blue[END_FIGURE_SIZE];
};
int end_screen_rows(end_row *rows, int capacity);

// Exact fast forms of the library's translucent drawing (blend.cpp).  Each
// draws exactly what the library call would with the blender and alpha now
// installed, and returns 1 when it drew the pixels itself, 0 when it handed
// them to the library (another blender or depth, not a memory bitmap, ...).
// draw_trans_sprite under the additive blender:
int blend_add_sprite(BITMAP *target, BITMAP *sprite, int x, int y);
// putpixel of palette[pixel] for every pixel of an 8-bit image, additive blender:
int blend_add_image(BITMAP *target, BITMAP *image, int x, int y, const int *palette);
// circlefill under the translucent blender:
int blend_circlefill(BITMAP *target, int x, int y, int radius, int colour);
// circle under the translucent blender:
int blend_circle(BITMAP *target, int x, int y, int radius, int colour);
// Work out once what a sprite (added at ALPHA) or an 8-bit image (its pixels
// through PALETTE, added at ALPHA) adds, so that drawing it blends only what
// adds anything: for pictures drawn often that never change afterwards, nor
// does the palette (the explosion and fire frames).  1 when prepared;
// blend_forget_prepared drops every prepared form.
int blend_prepare_sprite(BITMAP *sprite, int alpha);
int blend_prepare_image(BITMAP *image, const int *palette, int alpha);
void blend_forget_prepared();
// With 0 the plain form is used even where SSE2 is available (tests, benchmarks).
void blend_use_sse2(int on);
// With 0 the SSE2 form is used even where AVX2 is available (tests, benchmarks).
void blend_use_avx2(int on);
// The pairs of field values for which the AVX2 add of thirty-two pixels at a
// time differs from the installed additive blender at ALPHA, in the layout of
// DEPTH; with exact 0 a form that widens the fields without the library's
// repeat of their top bits (tests).  -1 where that form is not available.
int blend_wide_add_differences(int depth, int alpha, int exact);

// The largest side of a window choose_scale allows when the desktop's size is unknown.
#define MAX_WINDOW_SIDE 4096
// Writes FRAME into LARGE, SCALE times its size, each pixel a SCALE x SCALE
// block: the picture of the library's stretch_blit, faster for 15 and 16 bits.
void scale_frame(BITMAP *frame, BITMAP *large, int scale);
// COLOUR of DEPTH (15 or 16) as the library converts it for a 32-bit display.
int converted_colour(int depth, int colour);
// Writes FRAME (15 or 16 bits) into the 32-bit linear bitmap OUT from its top
// left, SCALE times its size, each pixel converted as converted_colour does
// it; 0 when it cannot (another depth, OUT too small, no conversion).
int convert_frame(BITMAP *frame, BITMAP *out, int scale);
// With 0 the plain form of the conversion is used even where SSE2 is available, and the SSE2
// form even where AVX2 is (tests, benchmarks).
void present_use_sse2(int on);
void present_use_avx2(int on);

// The look now in use.
int current_look();
// The most a soft smoke puff covers, out of 256: three quarters.
#define MAX_SMOKE_OPACITY 192

// The texts of the clear look's status display as the next frame draws
// them: each on a band of its background colour, or (outlined) with a
// one-pixel outline of that colour around its glyphs.
#define STATUS_TEXT_SIZE 64
struct status_text {
    char text[STATUS_TEXT_SIZE];
    int x, y;
    int colour, background;
    bool outlined;
};
int clear_status_texts(status_text *texts, int capacity);
// Where the clear look's small map of the whole map lay in a player's view
// in the last frame (w and h 0 when the view is too small for one, or when
// the messages reach down to both corners): the outer bottom corner, or the
// other while the view's own tank is near that one or the messages reach
// its own.  No text of the view meets it or its frame.  A world point (x, y)
// is shown at (x * w / map width in pixels, y * h / map height) from its corner.
void small_map_place(int player, int *x, int *y, int *w, int *h);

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
