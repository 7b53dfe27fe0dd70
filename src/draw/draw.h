// Presentation: the screen buffers, frame composition, the fire animation, the pause notice and the scaled picture on the screen.
#ifndef QUARRIX_DRAW_H
#define QUARRIX_DRAW_H

#include <allegro.h>

/*
 * Drawing reads the game and never changes it.  A frame is composed in
 * back_buffer (the two views are its sub-bitmaps) and shown on the screen
 * at present_scale; fade_buffer holds the faded copy.  draw_local.h is the
 * pictures' own: the status lines, the end screen's parts, the exact fast
 * blending and the scaling.
 */

// The full-screen back and fade buffers and the two views inside the back
// buffer; made by start-up.
extern BITMAP *back_buffer;
extern BITMAP *fade_buffer;
extern BITMAP *left_view;
extern BITMAP *right_view;

// The explosions' frames (explode.dat), loaded by start-up.
extern DATAFILE *explode_data;

// The frame rate the status line shows: the frames of the last second, and
// the total and seconds of the average.  The main loop counts them.
extern int fps_last, fps_total, fps_seconds;

// Composing a frame, and the notices drawn into BMP (a copy of the last
// frame): the pause notice on a black band of its own, and another of one or
// two lines on black (online: a silent peer), placed as the pause notice is
// and clear of its band too when it shows.
void draw_frame();
void draw_pause_notice(BITMAP *bmp);
void draw_screen_notice(BITMAP *bmp, const char *first, const char *second, bool pause_notice_shown);
// Whether the views say "REPLAY" (a recording plays) instead of the take-over prompt; off until set.
void set_playback_shown(bool on);
// The note the top status line ends with ("" until one is set: online play
// shows its delay there).
void set_status_note(const char *note);
// Whether the end screen's footer offers Return for a rematch (not while a
// recording plays); on until set.
void set_rematch_offered(bool on);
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

// The fire animation, made at start-up; no fires are drawn without it.
extern BITMAP *fire_frames[256];
extern bool fire_frames_ready;
void make_fire_palette();
int make_fire_frames(BITMAP **frames, int count, int width, int height, int walk,
                     int sources, int half_width, void (*progress)(int));

// The picture on the screen.  present_scale: how many times larger the screen
// shows the composed frame (1..MAX_SCALE).  choose_scale: the scale of the
// setting (1..MAX_SCALE; 0: the largest at which a width x height frame
// fits the desktop's size), reduced until the scaled frame fits the desktop
// (scale 1 always stays); with no desktop size known (0 x 0) a set scale is
// kept within MAX_WINDOW_SIDE, and 0 gives 1.
#define MAX_SCALE 4
extern int present_scale;
int choose_scale(int setting, int width, int height, int desktop_w, int desktop_h);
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

#endif
