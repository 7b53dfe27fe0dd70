// The top's own: the settings table and quarrix.cfg, the start-up flags, the loop's clock and counters, the end of a match, --export-map and the datafile checks.
#ifndef QUARRIX_MAIN_LOCAL_H
#define QUARRIX_MAIN_LOCAL_H

#include <allegro.h>
#include <atomic>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <utility>
#include <vector>

#include "match/match.h"
#include "system/system.h"

#include "main/main.h"

// Settings made by start-up that only the top reads: the screen's colour
// depth and mode, whether the map is generated, whether the intro plays,
// and the frame cap (draw one frame per batch of ticks and sleep until the
// next is due, instead of drawing as often as the machine allows).
extern int color_depth;
extern bool fullscreen;
extern bool random_map;
extern bool play_intro;
extern bool frame_cap;

// The landscape's tiles (land.dat), loaded by start-up.
extern DATAFILE *land_data;

// The loop's clock and counters: the logic rate, the ticks due (counted by
// a timer callback) and the frames drawn in the current second.
extern int logic_rate;
extern std::atomic<int> pending_ticks;
extern std::atomic<int> frames_this_second;

// The number the next screenshot's name starts looking from.
extern int shot_number;

// Limits of the configured screen size and lit-tile cache.
#define MIN_SCREEN_W 320
#define MIN_SCREEN_H 200
#define MAX_SCREEN_SIZE 4096
#define MAX_CACHE_SIZE 16384
// The gamma divisor's limit: from the brightest picture to one at a quarter
// of its normal brightness.
#define MAX_GAMMA 512

#define CONFIG_FILE "quarrix.cfg"

// The seed setting's limit: a seed shown on the end screen can be set again.
#define MAX_SEED 2147483647

// The numeric settings of quarrix.cfg: name, key, default, limits and what a
// value outside the limits gets (NONE: kept as it is, a flag is on for any
// non-zero number; CLAMP: the nearer limit; REFUSE: the game does not start).
#define SETTING_LIST(X) \
    X(WIDTH, "width", 640, MIN_SCREEN_W, MAX_SCREEN_SIZE, REFUSE) \
    X(HEIGHT, "height", 480, MIN_SCREEN_H, MAX_SCREEN_SIZE, REFUSE) \
    X(COLORDEPTH, "colordepth", 16, 15, 16, REFUSE) \
    X(FULLSCREEN, "fullscreen", 0, 0, 0, NONE) \
    X(LIGHTING, "lighting", 1, 0, 0, NONE) \
    X(SOUND, "sound", -1, 0, 0, NONE) \
    X(RANDOMMAP, "randommap", -1, 0, 0, NONE) \
    X(INTRO, "intro", -1, 0, 0, NONE) \
    X(CACHE_SIZE, "cache_size", 0, 0, MAX_CACHE_SIZE, CLAMP) \
    X(CACHE_ACCURACY, "cache_accuracy", 8, 0, MAX_CACHE_ACCURACY, CLAMP) \
    X(GAMMA, "gamma", 128, 1, MAX_GAMMA, CLAMP) \
    X(RANDOMMAPSIZE, "randommapsize", 50, MIN_MAP_SIZE, MAX_MAP_SIZE, CLAMP) \
    X(RANDOM_VARIETY, "random_variety", 6, 0, MAX_RANDOM_VARIETY, CLAMP) \
    X(BUILDABASE, "buildabase", -1, 0, 0, NONE) \
    X(SEED, "seed", 0, 0, MAX_SEED, CLAMP) \
    X(FRAME_CAP, "frame_cap", 0, 0, 0, NONE) \
    X(MATCH_GOAL, "match_goal", GOAL_ENDLESS, GOAL_ENDLESS, GOAL_KINDS - 1, CLAMP) \
    X(GOAL_KILLS, "goal_kills", 5, 1, MAX_GOAL_KILLS, CLAMP) \
    X(GOAL_MINUTES, "goal_minutes", 10, 1, MAX_GOAL_MINUTES, CLAMP) \
    X(VOLUME, "volume", MAX_VOLUME, 0, MAX_VOLUME, CLAMP) \
    X(SCALE, "scale", 1, 0, MAX_SCALE, CLAMP) \
    X(RED_JOYSTICK, "red_joystick", -1, -1, MAX_JOYSTICKS - 1, CLAMP) \
    X(BLUE_JOYSTICK, "blue_joystick", -1, -1, MAX_JOYSTICKS - 1, CLAMP) \
    X(RED_PAD_FIRE, "red_pad_fire", 0, 0, MAX_JOYSTICK_BUTTONS - 1, CLAMP) \
    X(BLUE_PAD_FIRE, "blue_pad_fire", 0, 0, MAX_JOYSTICK_BUTTONS - 1, CLAMP) \
    X(RED_PAD_LIGHT, "red_pad_light", 1, 0, MAX_JOYSTICK_BUTTONS - 1, CLAMP) \
    X(BLUE_PAD_LIGHT, "blue_pad_light", 1, 0, MAX_JOYSTICK_BUTTONS - 1, CLAMP) \
    X(RED_PAD_HOLD, "red_pad_hold", 2, 0, MAX_JOYSTICK_BUTTONS - 1, CLAMP) \
    X(BLUE_PAD_HOLD, "blue_pad_hold", 2, 0, MAX_JOYSTICK_BUTTONS - 1, CLAMP) \
    X(LOOK, "look", LOOK_SPECIFIED, LOOK_SPECIFIED, LOOK_CLEAR, CLAMP) \
    X(PALETTE, "palette", 0, 0, 1, CLAMP)

#define SETTING_ID(name, key, fallback, low, high, limit) SETTING_##name,
enum setting_id { SETTING_LIST(SETTING_ID) SETTING_COUNT };
#undef SETTING_ID

enum setting_limit { LIMIT_NONE, LIMIT_CLAMP, LIMIT_REFUSE };

struct setting_row {
    const char *key;
    int fallback, low, high;
    setting_limit limit;
};

// The row of a setting.
const setting_row &setting_row_of(setting_id id);

// A setting's value as the last applied configuration gave it, clamped where its row says.
int setting(setting_id id);

// What a configuration says, read from its text without changing anything:
// every setting's value as the game uses it (clamped where its row says),
// the actions' keys, the problems to name on standard error, the first line
// of each key of the unnamed section, and the clean copy the library gets.
struct parsed_config {
    int values[SETTING_COUNT] = {};
    int keys[ACTION_COUNT] = {};
    std::string binding_error;  // a key name or binding that stops the start ("" for none)
    std::string notes;          // one line each
    std::vector<std::pair<std::string, int>> key_lines;
    std::string library_copy;
    // The line that sets KEY (its first, the one that counts); 0 for none.
    int line_of(const char *key) const;
};
void parse_config(const std::string &text, parsed_config *c);
// Whether a value of C is one the game refuses to start with (a screen size
// or colour depth it cannot use).
bool config_refused(const parsed_config &c, setting_id id);

// Makes C the settings: their values, the flags and screen size of the
// system layer, the pads' numbers, the sound volume and the library's copy.
// The keys are bound by load_bindings; the match's own settings (map, seed,
// base building, goal) are read by match_from_settings.
void apply_config(const parsed_config &c);

// parse_config and apply_config of TEXT; PROBLEM (the file could not be read)
// heads the notes when given.
void load_config_text(const std::string &text, const char *problem = nullptr);

// Reads quarrix.cfg and applies it (a missing file is an empty one).
void load_config();

// load_config, the keys and the refusals: a colour depth, screen size or key
// the game cannot use ends the program with a message.
void read_settings();

// Binds every action's key as the last applied configuration says: 0, or 1
// with the message naming the first line that gives an unknown name or a key
// that is bound already in why.
int load_bindings(char *why, int size);

// The problems the last load_config found in quarrix.cfg, one line each ("" for none).
const char *config_notes();

// The number of the line that sets KEY in the unnamed section of quarrix.cfg
// as the last load_config read it (its first line, the one that counts); 0 for none.
int config_line_number(const char *key);

// TEXT, a configuration file, with its first KEY line of the unnamed section
// set to "KEY = VALUE" and every other byte kept; without such a line, the
// line added at the end of the unnamed section.
std::string config_with_value(const std::string &text, const char *key, int value);

// The match the settings ask for (its seed from CLOCK when the seed setting is
// 0); a map image and the hour are the caller's to add.
match_setup match_from_settings(uint32_t clock);

// `quarrix --export-map PATH`: writes the map the settings would generate
// into PATH as a painted map (a BMP); the exit status, messages to out and err.
int export_map_command(const char *path, FILE *out, FILE *err);
// A 24-bit bottom-up BMP file of a 24-bit bitmap.
std::string bmp_file_bytes(BITMAP *image);

// The loop's timers: the tick counter and the frames of each second.
void start_timers();
void stop_timers();

// One logic tick in its fixed order; callable without timers.
void run_tick();

// A won match (match_end.cpp): one pass of its end screen, drawn over the
// last picture with the program keys at work; Return starts a rematch.
void run_end_screen();
// The next match on a new map of the same kind: a new generated map, or the
// image the match was played on, with a seed of its own.
void start_rematch();

// The program keys of one tick (F12, keypad plus/minus, F5, [ and ]): F12
// acts once per press, gamma is saved when its keys are let go.
void handle_control_keys();

// Sets logic_rate and the sample frequency that follows it.
void set_logic_rate(int rate);

// The next free screenshot file name at or after shot_number; returns its number.
int next_free_shot(char *name, int size);

// Time-of-day dialog.
int select_time_of_day(int *ambient);
const char *hour_list(int index, int *list_size);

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

// Online play (online.cpp), only with --host [PORT] or --join HOST[:PORT].
// Takes the online options out of the command line and leaves the rest to
// the replays; a bad one, or one that does not go with them, ends with the
// usage line and status 2.
void online_command_line(int *argc, char **argv);
bool online();
bool online_joining();
// Once the window is open, before the match is chosen: no intro, the proof
// run, the network; the joiner connects, proves its build and takes the
// host's set-up (seed, map, hour, lighting, base building, goal).
void online_prepare();
// The joiner's match: the host's set-up.
const match_setup &online_host_setup();
// After start-up has begun the match: the host waits for its player and
// sends the set-up; both start the match together, their ticks fed by the session.
void online_begin();
// The main loop online: ticks in lockstep until the match has ended on both machines.
void run_online_loop();
// The speed keys and F5 online: changes the session makes on both machines at one tick.
void online_speed_keys();
// After the loop: reports the traffic, and ends the program saying how the
// match ended (the other player left, a desync); returns after a local quit.
void online_end();

// Changes a setting the players change in play (gamma, volume) in memory,
// within its limits; save_setting writes it into quarrix.cfg if it changed
// since its last save: 0 when it is on disk (or never changed), else 1 with
// the reason in why.
void change_setting(setting_id id, int v);
int save_setting(setting_id id, char *why, int size);

// 1 with the reason in why when another action has key K already.
int binding_refused(int action, int k, char *why, int size);
// quarrix.cfg's TEXT with KEY = VALUE set as the game writes it: that one
// line changed (or added at the end of the unnamed section), every other
// byte kept.
std::string config_with_text(const std::string &text, const char *key, const char *value);
// Sets KEY = VALUE in quarrix.cfg on disk as config_with_text does, written
// whole: 0, or 1 with the reason in why.
int save_config_text(const char *key, const char *value, char *why, int size);

// Shows the last frame again with the pause notice (when pause_notice) and
// a notice of one or two lines (when first is not null) over a copy of it.
void show_frame_notices(bool pause_notice, const char *first, const char *second);

/*
 * The options: one table of rows (options.cpp), each a setting of
 * quarrix.cfg or a key, shown and changed by the options screen
 * (options_screen.cpp), which the time-of-day dialog's Options button and
 * the options key in a match open.
 */
enum option_kind { OPTION_HEADING, OPTION_NUMBER, OPTION_FLAG, OPTION_CHOICE, OPTION_KEY };
// When a change takes effect: at once, when the next match starts, when the program starts next.
enum option_when { WHEN_AT_ONCE, WHEN_NEXT_MATCH, WHEN_NEXT_START };

struct option_row {
    option_kind kind;
    const char *label;
    int which;                // a setting_id; an action for a key
    int step;                 // a number's step for one press
    option_when when;
    const char *const *names; // a choice's names, from its low limit up
    const char *hint;         // what the values mean, or null
};

int option_count();
const option_row &option_at(int row);
// A row's limits: a setting's, 0..1 for a flag, any key number for a key.
void option_limits(int row, int *low, int *high);
// A row's value now (a flag 0 or 1, a key its number) and by default.
int option_value(int row);
int option_default(int row);
// The value as shown ("on", "LSHIFT", "fit the desktop", "255").
void format_option_value(int row, char *text, int size);
// The note beside a row: its limits, what they mean and when a change takes
// effect ("next match" only in a match: before the first one it is at once).
void format_option_note(int row, bool in_match, char *text, int size);
// Sets a row's value (brought within its limits; a key by its number),
// hands it on where it takes effect at once and saves it in quarrix.cfg.
// 0, or 1 with the reason in why: a key another action has is refused and
// changes nothing; a value that could not be saved stays in effect.
int set_option(int row, int value, char *why, int size);
// Takes the settings of a match the options changed since the last call
// into M, the set-up of the match about to begin.
void take_match_changes(match_setup *m);

// Where the options screen was opened from.
enum options_place { OPTIONS_BEFORE_MATCH, OPTIONS_IN_MATCH };
// The options screen: runs until the player leaves it (Escape, the options key
// or Done).
void run_options_screen(options_place place);

// The dialogs (dialogs.cpp): between begin_dialogs and end_dialogs the
// library's GUI draws in the dialog font, whose rows have room around the
// letters, onto dialog_surface(), shown at the window's scale.  They nest.
void begin_dialogs();
void end_dialogs();
BITMAP *dialog_surface();
// The size to ask of the library's file selector: 0 x 0 (its own) at scale
// 1, else nearly the whole surface (by itself it would measure the window).
void file_selector_size(int *w, int *h);

// The ticks of the capped loop (frame_cap), counted from a clock of their
// own so that the loop can sleep once until the next one: tick k after a
// start falls due k periods later, the period being the library timer's
// for the rate (BPS_TO_TIMER units, TIMERS_PER_SECOND to the second).
// Times are nanoseconds of a monotonic clock.
struct tick_schedule {
    long long start;  // the start, or the moment the last rate change took over
    long long period; // in timer units
    long long issued; // ticks handed out since start
};
void schedule_start(tick_schedule *s, long long now, int rate);
// The ticks that fell due since they were last handed out.
int schedule_due(tick_schedule *s, long long now);
// When the next tick falls due.
long long schedule_deadline(const tick_schedule *s);
// RATE from now on; returns the ticks due until now at the old rate, and the
// next tick falls due one new period after the last of them.
int schedule_set_rate(tick_schedule *s, long long now, int rate);

#endif
