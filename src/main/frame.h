// Application frame: settings, screen bitmaps, the game clock, start-up, main loop, exit and messages.
#ifndef QUARRIX_FRAME_H
#define QUARRIX_FRAME_H

#include <allegro.h>
#include <atomic>
#include <cstddef>
#include <string>

struct view;

/*
 * The application frame owns everything that lives from start-up to exit
 * and is shared by the subsystems: the settings read from quarrix.cfg, the
 * full-screen back and fade buffers with the two view sub-bitmaps, the
 * datafiles and the game clock.  The main loop runs logic ticks at a fixed
 * rate counted by a timer callback and draws one frame after every batch of
 * due ticks.  Every end of the program, normal or not, goes through
 * fatal_exit, which is the only place that shows the closing message box.
 */

// Settings made by start-up.
extern int screen_w, screen_h;
extern int color_depth;
extern bool lighting_enabled;
extern bool sound_enabled;
extern bool random_map;
extern bool play_intro;
// Draw one frame per batch of ticks and sleep until the next is due,
// instead of drawing as often as the machine allows.
extern bool frame_cap;
extern int view_w, view_h;

extern BITMAP *back_buffer;
extern BITMAP *fade_buffer;
extern BITMAP *left_view;
extern BITMAP *right_view;

extern DATAFILE *land_data;
extern DATAFILE *explode_data;
extern DATAFILE *sample_data;

// The game clock and the loop's counters.
extern int logic_rate;
extern int sample_frequency;
extern std::atomic<int> pending_ticks;
extern unsigned int tick_count;
extern std::atomic<int> frames_this_second;
extern int fps_last, fps_total, fps_seconds;
extern int shot_number;

// Random numbers, 0 to 32767, for what is only seen or heard (the fire
// frames, the dissolve pattern, the choice of a sound).  They never touch the
// game's rand() sequence, so a match replays from its seed alone.
int cosmetic_rand();

// Start-up: configuration, graphics, input, sound, map, data, engine.
void init_game();

// Limits of the configured screen size and lit-tile cache.
#define MIN_SCREEN_W 320
#define MIN_SCREEN_H 200
#define MAX_SCREEN_SIZE 4096
#define MAX_CACHE_SIZE 16384

#define CONFIG_FILE "quarrix.cfg"

// Installs quarrix.cfg and reads the screen and flag settings; a colour depth
// or screen size the game cannot use ends the program with a message.
void read_settings();

// Reads quarrix.cfg and installs a clean copy of it in memory as the
// library's configuration, which the library never writes back.
void load_config();

// The problems the last load_config found in quarrix.cfg, one line each ("" for none).
const char *config_notes();

// The number of the line that sets KEY in the unnamed section of quarrix.cfg
// as the last load_config read it (its first line, the one that counts); 0 for none.
int config_line_number(const char *key);

// TEXT, a configuration file, with its first KEY line of the unnamed section
// set to "KEY = VALUE" and every other byte kept; without such a line, the
// line added at the end of the unnamed section.
std::string config_with_value(const std::string &text, const char *key, int value);
extern bool fullscreen;

// The configured number of lit-tile cache entries, within 0..MAX_CACHE_SIZE.
int configured_cache_size();

// The main loop: runs until Escape (also during the pause), a signal or the
// close button, then returns.
void run_main_loop();

// One logic tick in its fixed order; callable without timers.
void run_tick();

// A won match (match_end.cpp): one pass of its end screen, drawn over the
// last picture with the program keys at work; Return starts a rematch.
void run_end_screen();
// The next match on a new map of the same kind: a new generated map, or the
// image the first match was played on (noted with note_match_map).
void start_rematch();
void note_match_map(const char *image_path);

// The program keys of one tick (F12, keypad plus/minus, F5, [ and ]): F12
// acts once per press, gamma is saved when its keys are let go.
void handle_control_keys();

// Sets logic_rate and the sample frequency that follows it.
void set_logic_rate(int rate);

// The next free screenshot file name at or after shot_number; returns its number.
int next_free_shot(char *name, int size);

// How the program ends: the player quit (status 0) or an error stopped it (status 1).
enum exit_kind { EXIT_NORMAL, EXIT_ERROR };

// The only way out: releases the engine, fades out, shows the message, exits
// with the status of an error.
[[noreturn]] void fatal_exit(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// The same way out after a normal end: "Thanks for playing Quarrix." and status 0.
[[noreturn]] void normal_exit();

// Process exit status of an end of this kind.
int exit_status_for(exit_kind kind);

// Starts the library's system driver SYSTEM through INSTALL (0 for success), trying up to
// ATTEMPTS times with a short pause between tries; returns the last result.
int install_system_retrying(int (*install)(int system), int system, int attempts);

// Test seam for the fuzzers, which must survive bad input: when a hook is
// set, fatal_exit and normal_exit hand the kind of end and the text to the
// hook (which longjmps back) instead of ending the process.  Null restores
// the normal exit.
void set_fatal_exit_hook(void (*hook)(exit_kind kind, const char *message));

// Per-player message list.
void add_message(view *v, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void age_messages(view *v);

// Time-of-day dialog.
int select_time_of_day(int *ambient);
const char *hour_list(int index, int *list_size);

// The sample entry n of samples.dat, or null when missing or not a sample.
SAMPLE *game_sample(int n);

// Walks a datafile before it is loaded: 0 when it is a regular file holding
// only well-formed bitmaps and samples of the sizes their headers give,
// packed so that every read unpacks the same bytes (or cannot be opened at
// all); else 1 with a reason in why.  Limits of what it accepts:
#define MAX_DATAFILE_OBJECTS 4096
#define MAX_OBJECT_BYTES (64L << 20)
int scan_datafile(const char *path, char *why, int size);

// Number of objects of a loaded datafile (0 for null).
int datafile_count(const DATAFILE *data);

// Checks that objects 0..count-1 exist and are bitmaps of width x height
// (any size when width is 0).  Returns -1 when they are, else the index of the
// first bad object (or the object count when there are too few) with a reason in why.
int check_datafile(const DATAFILE *data, int count, int width, int height, char *why, int size);

// The gamma divisor of the configuration, within 1..MAX_GAMMA: from the
// brightest picture to one at a quarter of its normal brightness.
#define MAX_GAMMA 512
int configured_gamma();

// Sets the gamma divisor in the configuration in memory.
void set_configured_gamma(int g);

// Writes a gamma divisor set since the last save into quarrix.cfg: 0 when it
// is on disk (or was never set), else 1 with the reason in why.
int save_gamma(char *why, int size);

// The sound volume of the configuration, 0..MAX_VOLUME (the default): every
// sample plays at its own volume times this over MAX_VOLUME.
#define MAX_VOLUME 255
int configured_volume();
void set_configured_volume(int v);
// Writes a volume set since the last save into quarrix.cfg, as save_gamma.
int save_volume(char *why, int size);

// 0 when PATH is a regular file or does not exist; 1 for a FIFO, directory,
// device or socket, with "not a regular file but a FIFO" (...) in why.  Loaders open only
// regular files: opening a FIFO would wait for a writer.
int check_regular_file(const char *path, char *why, int size);

// Writes LENGTH bytes of DATA as the file PATH through a temporary file in the
// same directory, renamed over PATH (REPLACE) or linked to it only when no
// such file exists.  0 on success; else the error number (EEXIST when PATH
// exists and may not be replaced) with its text in why, PATH as it was and
// no temporary file left.
int write_file_whole(const char *path, const void *data, size_t length, bool replace, char *why, int size);

// Saves BITMAP as a PCX file at PATH with write_file_whole, never over an existing file.
int save_pcx_whole(const char *path, BITMAP *bitmap, char *why, int size);

// Ways out from outside the game: SIGTERM, SIGINT, SIGHUP and the window's
// close button.  The handlers only note the request; the main loop and
// every loop that waits notice it and end the program the normal way.
#define STOP_CLOSE_BUTTON -1
void install_stop_handlers();

// allegro_init with the stop handlers put in place of the library's own,
// the signals held back in between; the result of allegro_init.
int start_library();

// The stop asked for: a signal number, STOP_CLOSE_BUTTON, or 0 for none.
int stop_request();

// Ends the program if a stop was asked for: after a signal with status
// 128 + its number and a line on standard error, after the close button
// as Escape ends it.
void end_if_stopped();

// The end after a signal: the exit path of fatal_exit without the message box.
[[noreturn]] void signal_exit(int signal_number);

#endif
