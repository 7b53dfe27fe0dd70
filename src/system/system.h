// System layer: the screen's shape, the game clock, cosmetic random numbers, the ways out, the stop handlers, files and the key bindings.
#ifndef QUARRIX_SYSTEM_H
#define QUARRIX_SYSTEM_H

#include <allegro.h>
#include <cstddef>

/*
 * The bottom of the house: every subsystem may include this header, and it
 * includes nothing of the game's.  It holds only what the layers above it
 * share: the screen's shape, the game clock the main loop advances, the
 * cosmetic random numbers, the one way out, the stop handlers, whole-file
 * writes and the key bindings (the game reads the tanks' keys, the pictures
 * the overlay key, the stop handler the quit key).  Every end of the
 * program, normal or not, goes through fatal_exit (or normal_exit,
 * signal_exit), which runs the cleanup the top layer registered, then shows
 * the closing message box.  What only the pictures or the top use (the
 * screen buffers, the datafiles, the start-up flags, the loop's counters)
 * lives with them; system_local.h is the system's own.
 */

// The screen's shape as start-up chose it: the whole frame and one
// player's view of it (the game's cameras keep a view's width and height
// of the map in sight).
extern int screen_w, screen_h;
extern int view_w, view_h;

// The game clock: the ticks of the match so far.  The main loop moves it
// on after every tick; the game, the light pass and the pictures read it.
extern unsigned int tick_count;

// Random numbers, 0 to 32767, for what is only seen or heard (the fire
// frames, the dissolve pattern, the choice of a sound).  They never touch the
// game's rand() sequence, so a match replays from its seed alone.
int cosmetic_rand();

// The only way out: runs the exit cleanup, shows the message, exits with the
// status of an error.
[[noreturn]] void fatal_exit(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// The same way out after a normal end: "Thanks for playing Quarrix." and status 0.
[[noreturn]] void normal_exit();
// A normal end with a line of its own before that ("The blue player left the match.").
[[noreturn]] void normal_exit_saying(const char *format, ...) __attribute__((format(printf, 1, 2)));

// What every way out does first (save the settings, release the engine, fade
// out); set by start-up, none before.
void set_exit_cleanup(void (*cleanup)());

// The X display (display.cpp): 0 when one can be opened, else 1 with the
// reason in why; and the game's window given the keyboard focus once it is
// shown (no window manager does it on a bare X server; nothing without one).
int x_display_problem(char *why, int size);
void take_keyboard_focus();

// Ways out from outside the game: SIGTERM, SIGINT, SIGHUP, the window's
// close button (or the window destroyed), the X display lost, and the quit
// key pressed while the game loads.  The handlers only note the request;
// the main loop and every loop that waits notice it and end the program the
// normal way.
#define STOP_CLOSE_BUTTON -1
#define STOP_LOST_DISPLAY -2
#define STOP_QUIT_KEY -3

// While on, a press of the quit key is noted as a request to stop, even one
// let go before anything looks at the keys: for the loading road, which
// reads no keys.  Off for the dialogs, where Escape cancels.
void watch_quit_key(bool on);

// allegro_init with the stop handlers put in place of the library's own,
// the signals held back in between, tried again for a while when an X
// server turns the connection away; the result of allegro_init.
int start_library();

// The stop asked for: a signal number, STOP_CLOSE_BUTTON, or 0 for none.
int stop_request();

// Ends the program if a stop was asked for: after a signal with status
// 128 + its number and a line on standard error, after the close button
// or the quit key as Escape ends it, after a lost display with status 1
// and a line saying so.  Does nothing on any thread but the game's.
void end_if_stopped();

// How many times the game's window has lost the keyboard focus.
int focus_losses();

// The X11 keyboard reports Pause as a toggle, down from one press to the
// next, and the library lets go of every key when the window loses the
// focus: Pause then reads up while the toggle still counts it down, and the
// next press would read as its release.  For a pause key seen up that was
// down when focus_losses() was *losses: when the window has lost the focus
// since, sets the key down again (so that the next press lets it go) and
// returns true, as the key went up without a press.  *losses becomes the
// count now.
bool keep_toggled_pause(int *losses);

// Whether the caller is the game's own thread (the one that put the stop
// handlers in place), not one of the library's: hooks the library may call
// from its timer or input thread draw and end the program only on it.
bool on_game_thread();

// 0 when PATH is a regular file or does not exist; 1 for a FIFO, directory,
// device or socket, with "not a regular file but a FIFO" (...) in why.  Loaders open only
// regular files: opening a FIFO would wait for a writer.
int check_regular_file(const char *path, char *why, int size);

// Opens PATH for reading only if it is a regular file (a FIFO is never
// waited for): the descriptor, or -1 with the reason in why.
int open_regular_file(const char *path, char *why, int size);

// A file written under a temporary name beside it and put in place of its
// target once whole.
struct staged_file {
    char target[4096];    // the file replaced: the path, or the file a link there points to
    char temp[4096 + 16]; // TARGET.XXXXXX.part, made by stage_file alone
};

// Starts writing PATH, which must be a regular file (or a symbolic link to
// one, whose target is replaced) or not exist: makes the temporary file and
// returns its descriptor; -1 with the reason in why ("it is not a regular
// file but a directory", ...) when PATH cannot be written this way.
int stage_file(const char *path, staged_file *f, char *why, int size);

// Renames the staged file over its target if the target is still a regular
// file or absent: 0, else the error number with the reason in why and the
// temporary file left as it is.
int publish_staged_file(const staged_file *f, char *why, int size);

// Writes LENGTH bytes of DATA as the file PATH through a temporary file in the
// same directory, renamed over PATH (REPLACE) or linked to it only when no
// such file exists.  0 on success; else the error number (EEXIST when PATH
// exists and may not be replaced) with its text in why, PATH as it was and
// no temporary file left.
int write_file_whole(const char *path, const void *data, size_t length, bool replace, char *why, int size);

// Saves BITMAP as a PCX file at PATH with write_file_whole, never over an existing file.
int save_pcx_whole(const char *path, BITMAP *bitmap, char *why, int size);

/*
 * Every key the match reads is an action with a setting name and a default
 * key; quarrix.cfg may give it another key by the library's name for it
 * ("red_fire = LSHIFT").  A name that is no key or a key given to two
 * actions ends the start with a message naming the line.  With nothing set
 * every action has the keys the game always had.
 */

enum action {
    // Each tank's seven keys, red first, in this order.
    ACTION_RED_FORWARD,
    ACTION_RED_REVERSE,
    ACTION_RED_LEFT,
    ACTION_RED_RIGHT,
    ACTION_RED_FIRE,
    ACTION_RED_LIGHT,
    ACTION_RED_HOLD,
    ACTION_BLUE_FORWARD,
    ACTION_BLUE_REVERSE,
    ACTION_BLUE_LEFT,
    ACTION_BLUE_RIGHT,
    ACTION_BLUE_FIRE,
    ACTION_BLUE_LIGHT,
    ACTION_BLUE_HOLD,
    // The program keys of the match.
    ACTION_QUIT,
    ACTION_PAUSE,
    ACTION_SCREENSHOT,
    ACTION_FASTER,
    ACTION_SLOWER,
    ACTION_NORMAL_SPEED,
    ACTION_BRIGHTER,
    ACTION_DARKER,
    ACTION_QUIETER,
    ACTION_LOUDER,
    ACTION_COMPUTER_MAP,
    // Held: the help overlay.  Pressed: the options screen.
    ACTION_HELP,
    ACTION_OPTIONS,
    ACTION_COUNT
};
#define TANK_ACTIONS 7

// The key of an action (a KEY_ number of the library).
int action_key(int a);

// Whether the action's key is held.  A left Shift or Ctrl key is read only
// while the right one is up when that is bound too: under X11 the library
// sets the left key together with the right one.
bool action_down(int a);

// The library's name of a key ("LSHIFT"), or null for a number that is no key.
const char *key_name(int k);

// The key of a name, in any case; 0 for none.
int key_by_name(const char *name);

// Whether ordinary keyboards have the key: false for the library's keys of
// other keyboards (ABNT_C1 to COMMAND) and its UNKNOWN keys.  The quit key
// must be one, so that one way out always works.
bool key_on_ordinary_keyboards(int k);

// An action's setting name in quarrix.cfg ("red_fire") and its default key.
const char *action_setting(int a);
int action_default_key(int a);

// Gives every action the key of KEYS (a KEY_ number each).
void bind_actions(const int keys[ACTION_COUNT]);

#endif
