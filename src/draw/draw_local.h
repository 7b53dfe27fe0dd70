// The pictures' own: the status lines, the text boxes, the end screen's parts, light colours, exact fast blending and scaling.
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
// The top status line: frame rate, average frame rate, game clock, cache hits.
void format_status_line(char *text, int size);
// The two bottom lines of a player: strength and damage; side total, losses, average life.
void format_player_lines(int player, char *first, char *second, int size);
// A player's bottom-line colour: the team's colour, blinking white while its turrets are hit.
int player_line_colour(int player);

// Where the texts of a view went in the last frame (messages, the take-over
// prompt, the debug overlay's lines), in the view's coordinates: no two
// overlap.  Copies at most capacity boxes; returns how many.
struct text_box {
    int x, y, w, h;
};
int view_text_boxes(int player, text_box *boxes, int capacity);

// The pause notice, written straight onto the screen over the last frame:
// in the middle of the screen unless a text of that frame stands there,
// then at the nearest row where none does.  Its row in frame coordinates:
#define PAUSE_NOTICE "PRESS PAUSE KEY AGAIN TO CONTINUE"
int pause_notice_row();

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
// With 0 the plain form is used even where SSE2 is available (tests, benchmarks).
void blend_use_sse2(int on);

// The largest side of a window choose_scale allows when the desktop's size is unknown.
#define MAX_WINDOW_SIDE 4096
// Writes FRAME into LARGE, SCALE times its size, each pixel a SCALE x SCALE
// block: the picture of the library's stretch_blit, faster for 15 and 16 bits.
void scale_frame(BITMAP *frame, BITMAP *large, int scale);

#endif
