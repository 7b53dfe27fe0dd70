// Presentation: frame composition, status strips and the fire animation.
#ifndef QUARRIX_DRAW_H
#define QUARRIX_DRAW_H

#include <allegro.h>

extern int fire_palette[256];
extern BITMAP *fire_frames[256];
// Set when make_fire_frames succeeded at start-up; no fires are drawn otherwise.
extern bool fire_frames_ready;

void draw_frame();
// Works out once what the explosion frames (explode_data) and the fire
// frames with fire_palette add, after they are loaded and made; again after
// either changes.
void prepare_pictures();

// The look the player chose, which changes the picture only: the specified
// look (the default), or the clear look with smooth light, soft smoke, a
// status display that explains itself, a small map in each view and a shape
// mark per side.  (The sides' palette is the game's: set_team_palette.)
enum { LOOK_SPECIFIED = 0, LOOK_CLEAR = 1 };
void set_look(int look);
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
// its own.  No text of the view meets it or its frame.  A world point (x, y) is shown at (x * w / map width in pixels,
// y * h / map height) from its corner.
void small_map_place(int player, int *x, int *y, int *w, int *h);

// How many times larger the screen shows the composed frame (1..MAX_SCALE).
#define MAX_SCALE 4
extern int present_scale;
// The scale of the setting (1..MAX_SCALE; 0: the largest at which a width x
// height frame fits the desktop's size), reduced until the scaled frame fits
// the desktop (scale 1 always stays); with no desktop size known (0 x 0) a
// set scale is kept within MAX_WINDOW_SIDE, and 0 gives 1.
#define MAX_WINDOW_SIDE 4096
int choose_scale(int setting, int width, int height, int desktop_w, int desktop_h);
// Writes FRAME into LARGE, SCALE times its size, each pixel a SCALE x SCALE
// block: the picture of the library's stretch_blit, faster for 15 and 16 bits.
void scale_frame(BITMAP *frame, BITMAP *large, int scale);
// Opens the graphics mode (set_gfx_mode's CARD, W x H) for frames composed
// at DEPTH: on a 24- or 32-bit desktop at 32 bits, where present_frame
// converts the frames itself; otherwise at DEPTH.  The colour depth is DEPTH
// afterwards.  set_gfx_mode's result.  With QUARRIX_LIBRARY_PRESENT set in
// the environment the screen always has DEPTH and the library converts.
int present_set_mode(int card, int w, int h, int depth);
// Shows FRAME (the composed picture) on the screen at present_scale, from
// the top left, whatever the screen's depth.
void present_frame(BITMAP *frame);
// Copies the screen's picture into FRAME, shrunk back by present_scale.
void grab_screen(BITMAP *frame);
// The screen's colour that shows what makecol(R, G, B) of the composition's depth shows.
int present_colour(int r, int g, int b);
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
int light_color(int light, int colour);
void make_fire_palette();

// The texts and markers drawn over the world at the end of a frame.
void draw_status();
// Whether the views say "REPLAY" (a recording plays) instead of the take-over prompt; off until set.
void set_playback_shown(bool on);
// A side's strength: its tank's plus the hp of every live turret of its team.
int side_total(int player);
// The top status line: frame rate, average frame rate, game clock, cache hits
// and the note last set ("" until one is: online play shows its delay there).
void format_status_line(char *text, int size);
void set_status_note(const char *note);
// The two bottom lines of a player: strength and damage; side total, losses, average life.
void format_player_lines(int player, char *first, char *second, int size);
// A player's bottom-line colour: the team's colour, blinking white while its turrets are hit.
int player_line_colour(int player);
// Whether that blink shows white now.
bool player_line_flashes(int player);

// The help over the picture in bmp: both players' keys as bound now, the
// program keys and what the figures of the status lines mean.
void draw_help(BITMAP *bmp);

// Where the texts of a view went in the last frame (messages, the take-over
// prompt or "REPLAY", the debug overlay's lines), in the view's coordinates,
// bands and outlines included: no two overlap, nor meet the clear look's
// small map.  Copies at most capacity boxes; returns how many.
struct text_box {
    int x, y, w, h;
};
int view_text_boxes(int player, text_box *boxes, int capacity);

// The pause notice, on a black band of its own, drawn into BMP (a copy of
// the last frame): in the middle unless a text of that frame (or in the
// clear look a small map) stands where the band would be, then at the
// nearest row where none does, between the strips.  The row of its letters
// in frame coordinates:
#define PAUSE_NOTICE "PRESS PAUSE KEY AGAIN TO CONTINUE"
int pause_notice_row();
void draw_pause_notice(BITMAP *bmp);
// Another notice drawn into BMP (a copy of the last frame), one or two
// lines on black (online: a silent peer), placed as the pause notice is and
// clear of its band too when it shows.  Its top row in frame coordinates:
int screen_notice_row(const char *first, const char *second, bool pause_notice_shown);
void draw_screen_notice(BITMAP *bmp, const char *first, const char *second, bool pause_notice_shown);

// The end screen of a won match, drawn over the picture in bmp.
void draw_end_screen(BITMAP *bmp);
// Whether its footer offers Return for a rematch (not while a recording
// plays); on until set.
void set_rematch_offered(bool on);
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

int make_fire_frames(BITMAP **frames, int count, int width, int height, int walk,
                     int sources, int half_width, void (*progress)(int));
void draw_fire_frame(BITMAP *target, BITMAP *frame, int x, int y, const int *palette);

#endif
