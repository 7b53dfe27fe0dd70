// Application frame: settings, screen bitmaps, the game clock, start-up, main loop, exit and messages.
#ifndef QUARRIX_FRAME_H
#define QUARRIX_FRAME_H

#include <allegro.h>
#include <atomic>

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

// Installs quarrix.cfg and reads the screen and flag settings; a colour depth
// or screen size the game cannot use ends the program with a message.
void read_settings();
extern bool fullscreen;

// The configured number of lit-tile cache entries, within 0..MAX_CACHE_SIZE.
int configured_cache_size();

// The main loop: runs until Escape, then returns.
void run_main_loop();

// One logic tick in its fixed order; callable without timers.
void run_tick();

// The program keys of one tick (F12, keypad plus/minus, F5, [ and ]).
void handle_control_keys();

// Sets logic_rate and the sample frequency that follows it.
void set_logic_rate(int rate);

// The next free screenshot file name at or after shot_number; returns its number.
int next_free_shot(char *name, int size);

// The only way out: releases the engine, fades out, shows the message, exits.
[[noreturn]] void fatal_exit(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

// Process exit status for a fatal_exit with this text: 0 only for the normal end.
int exit_status_for(const char *message);

// Starts the library's system driver SYSTEM through INSTALL (0 for success), trying up to
// ATTEMPTS times with a short pause between tries; returns the last result.
int install_system_retrying(int (*install)(int system), int system, int attempts);

// Test seam for the fuzzers, which must survive bad input: when a hook is
// set, fatal_exit formats its text and hands it to the hook (which longjmps
// back) instead of ending the process.  Null restores the normal exit.
void set_fatal_exit_hook(void (*hook)(const char *message));

// Per-player message list.
void add_message(view *v, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void age_messages(view *v);

// Time-of-day dialog.
int select_time_of_day(int *ambient);
const char *hour_list(int index, int *list_size);

// The sample entry n of samples.dat, or null when missing or not a sample.
SAMPLE *game_sample(int n);

// Walks a datafile before it is loaded: 0 when it holds only well-formed
// bitmaps and samples of the sizes their headers give, packed so that every
// read unpacks the same bytes (or cannot be opened at all);
// else 1 with a reason in why.  Limits of what it accepts:
#define MAX_DATAFILE_OBJECTS 4096
#define MAX_OBJECT_BYTES (64L << 20)
int scan_datafile(const char *path, char *why, int size);

// Number of objects of a loaded datafile (0 for null).
int datafile_count(const DATAFILE *data);

// Checks that objects 0..count-1 exist and are bitmaps of width x height
// (any size when width is 0).  Returns -1 when they are, else the index of the
// first bad object (or the object count when there are too few) with a reason in why.
int check_datafile(const DATAFILE *data, int count, int width, int height, char *why, int size);

// The gamma divisor of the configuration, never below 1.
int configured_gamma();

// Stores the gamma divisor in the configuration and writes quarrix.cfg to disk.
void store_gamma(int g);

#endif
