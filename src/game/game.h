// Game simulation: the entity records and pools, a match's start and ticks, input, sound, the teams' looks and the match goals.
#ifndef QUARRIX_GAME_H
#define QUARRIX_GAME_H

#include <allegro.h>
#include <stdint.h>

#include "map/team_list.h"

/*
 * The world outside the map is a set of fixed-size global pools of plain
 * records: two tanks, 256 turrets and five pools of short-lived effects.
 * A record is free when its active byte (alive for turrets) is 0.  New
 * effects take the highest free slot; turrets take the first free slot
 * below turret_count before turret_count grows.  Every update walks its
 * pool from the highest index down and runs once per logic tick.  A match
 * starts by spawning the map's things: the tanks on their start tiles and
 * the map's turrets in slots 0, 1, ... in the order the map lists them.
 * This header is what the layers above read and call; game_local.h is the
 * game's own (the spawns and updates of each pool, navigation, the
 * computer driver, the sample entries, the tests' seams).
 */

#define MAX_TURRETS 256
#define MAX_SHELLS 32
#define MAX_EXPLOSIONS 32
#define MAX_SMOKE 256
#define MAX_RINGS 32
#define MAX_FIRES 32
#define MAX_MESSAGES 16
#define BLACK_LIST_SIZE 20

// Control bits of a tank, the same for a player and the computer driver.
enum {
    CONTROL_FORWARD = 0x01,
    CONTROL_REVERSE = 0x02,
    CONTROL_GUN_ANTICLOCKWISE = 0x04,
    CONTROL_GUN_CLOCKWISE = 0x08,
    CONTROL_HULL_ANTICLOCKWISE = 0x10,
    CONTROL_HULL_CLOCKWISE = 0x20,
    CONTROL_FIRE = 0x40,
    CONTROL_LIGHT = 0x80
};

// A player's input byte: the keys held this tick.  A key that sets a
// control bit directly uses that bit; INPUT_HOLD is the key that keeps the
// hull still, which is not a control bit (the hull bits are set by the game
// and the computer driver only).  The keyboard, a recording being played
// back and any other device feed the tank update through the same byte.
enum {
    INPUT_CONTROL_BITS = CONTROL_FORWARD | CONTROL_REVERSE | CONTROL_GUN_ANTICLOCKWISE |
                         CONTROL_GUN_CLOCKWISE | CONTROL_FIRE | CONTROL_LIGHT,
    INPUT_HOLD = 0x10,
    INPUT_BITS = INPUT_CONTROL_BITS | INPUT_HOLD
};

// Sample entries of samples.dat.
enum {
    SAMPLE_WARNING = 0,
    SAMPLE_DESTROYED = 1,
    SAMPLE_EXPLOSION = 4,
    SAMPLE_LOCK_ON = 7,
    SAMPLE_HISS = 8,
    SAMPLE_SPLASH = 10,
    SAMPLE_WADING = 11,
    // After the entries the game always had, so their numbers stay.
    SAMPLE_WIN = 12,
    SAMPLE_COUNT = 13
};
// Plays sample entry n at sample_frequency when sound is on and the entry exists.
void play_game_sample(int n, int volume, int pan);

struct point32 {
    int32_t x, y;
};

struct black_list_entry {
    int32_t turret;
    int32_t tile_x, tile_y;
    int32_t cost;
};

struct tank {
    float x, y;
    float vx, vy;
    float spawn_x, spawn_y;
    float gun_angle;
    float hull_angle;
    float aim_x, aim_y;
    int32_t strength;
    int32_t barrel;
    point32 corner[4];
    int32_t muzzle_x, muzzle_y;
    int32_t team;
    int32_t speed;
    int32_t idle_countdown;
    uint8_t alive;
    uint8_t light_key_held;
    uint8_t headlight;
    uint8_t auto_fire;
    uint8_t ground;
    uint8_t control;
    int32_t damage_dealt;
    int32_t tanks_lost;
    int32_t ai_state;
    BITMAP *distance_map;
    black_list_entry black_list[BLACK_LIST_SIZE];
    int32_t black_list_size;
    int32_t repair_mode;
    int32_t waypoint_x, waypoint_y;
    int32_t target_hostile;
};

struct turret {
    int32_t x, y;
    int32_t muzzle_x, muzzle_y;
    int32_t side_a, side_b; // the team, in the codes the scan beams compare
    int32_t reload;
    int32_t hp;
    int32_t build_link;
    int32_t progress;
    uint8_t aimed_by;
    uint8_t alive;
    uint8_t damaged;
    uint8_t hit_timer;
    uint8_t ground;
    float gun_angle;
    float scan_angle;
};

struct shell {
    float x, y;
    float dx, dy;
    uint8_t active;
    int32_t steps_left;
    int16_t owner;
    int32_t source;
};

struct explosion {
    float x, y;
    float vx, vy;
    int32_t age;
    uint8_t hissed;
    uint8_t active;
    int16_t owner;
};

struct smoke_puff {
    int32_t x, y;
    int16_t size;
    int16_t max_size;
    int16_t life;
    int16_t growth;
    int32_t colour;
    uint8_t active;
};

struct ring {
    int32_t x, y;
    int32_t colour;
    uint8_t active;
    int32_t growth;
    int32_t radius;
    int32_t intensity;
};

struct fire {
    int32_t x, y;
    int32_t frame;
    uint8_t active;
};

struct view {
    char *messages[MAX_MESSAGES];
    int message_timer;
    int32_t cam_x, cam_y, cam_right, cam_bottom;
};

// A player's message list: adds a line (the oldest leaves when the list is
// full); drops the oldest line every 601 ticks.
void add_message(view *v, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same, but a newest line that starts with PREFIX is replaced instead:
// a value shown while it changes takes one line.
void replace_message(view *v, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// The same, but a newest line that starts with PREFIX is replaced instead:
// a value shown while it changes takes one line.
void replace_message(view *v, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void age_messages(view *v);

// The sides (TEAM_RED, TEAM_BLUE, TEAM_NEUTRAL) and their facts: map/team_list.h.

// The pools: read by the light pass and the pictures, changed only by the game.
extern tank tanks[2];
extern turret turrets[MAX_TURRETS];
extern int turret_count;
extern shell shells[MAX_SHELLS];
extern explosion explosions[MAX_EXPLOSIONS];
extern smoke_puff smoke_puffs[MAX_SMOKE];
extern ring rings[MAX_RINGS];
extern fire fires[MAX_FIRES];
extern view views[2];

// Friend and foe are told by team, never by colour.  A tank's team is its
// side (TEAM_RED for tanks[0], TEAM_BLUE for tanks[1]); a turret's is kept
// in its side codes (side_a, side_b).
int tank_team(const tank *t);
// Asked for every turret several times a tick, so it is inline.
inline int turret_team(const turret *t)
{
    return t->side_a == 1 ? TEAM_RED : t->side_b == 1 ? TEAM_BLUE : TEAM_NEUTRAL;
}

// How a team is shown, from the team list: every colour and light of a
// team is read through here.  Palette 1 (a setting) picks the list's second
// palette; it changes only what is seen (the glows of the light map, which
// are made at start-up, and the picture), never the world.
const team_look &team_look_of(int team);
void set_team_palette(int palette);
int team_palette();
// The colours a team is drawn in, in the screen's colour depth: its own
// colour (red, blue, green for neutral), its shade (the hull of a tank:
// dark red, dark blue) and its texts' colour on dark bands.
int team_colour(int team);
int team_shade_colour(int team);
int team_text_colour(int team);
// The shade a destroyed tank's smoke takes: part of the world, so the
// list's first look whatever the palette.
int team_smoke_colour(int team);

// A match and its ticks.  init_match starts a new match on the map built
// last: spawns the map's things, places the cameras, starts the goal.
// update_world is the game's part of a tick, in its order: shells,
// explosions, smoke, rings, fires, turrets, tanks; the caller moves
// tick_count on afterwards and then moves the cameras (update_cameras:
// both views, after the world's tick has moved the tanks).
void init_match();
void update_world();
void update_cameras();

// The match's rules, set by the match's set-up as it begins.  Base
// building: whether finished turrets raise new ones (on until set).  A
// generated map: new neutral turrets keep rising there (and the views show
// a compass home), nothing rising yet.
void set_base_building(bool on);
bool base_building_on();
void set_generated_map(bool on);
bool on_generated_map();

// What the light pass and the pictures read of a tick.  turrets_under_attack:
// -1 no turret was hit this tick, 0 red's, 1 blue's, 2 both.
// light_flash_requested: set when a tank is destroyed; the light pass of the
// tick turns the whole light map white (the flash) and clears the request.
extern int turrets_under_attack;
extern bool light_flash_requested;

// A 64-bit digest of the world: the grids, the pools, the tanks' computer
// state and the clock.  Equal digests and equal inputs give equal futures;
// it is the same at either colour depth and whatever was drawn or played.
uint64_t hash_world();

// Input.  The input byte of player 0 or 1 from the keyboard and the player's
// pad; where update_tanks takes the input bytes from, once per tick for
// player 0 and then player 1 (null restores the keyboard).
uint8_t read_player_keys(int player);
void set_input_source(uint8_t (*source)(int player));
// The buttons that fire, toggle the headlight and hold the hull.
struct pad_buttons {
    int fire, light, hold;
};
// Player 0 or 1's pad: the library's joystick number (-1: none) and its
// buttons; setup_pads starts the joystick driver when a tank has a pad.
void set_pad(int player, int joystick, pad_buttons buttons);
// The joystick number of a player's pad (-1: none).
int pad_joystick(int player);
void setup_pads();

// Sound.  Whether it is on (start-up turns it on when the driver starts),
// the samples (samples.dat) and the frequency they play at, which follows
// the logic rate.  Every sample plays at its own volume times the sound
// volume, 0..MAX_VOLUME (the default, full), over MAX_VOLUME.
extern bool sound_enabled;
extern DATAFILE *sample_data;
extern int sample_frequency;
#define MAX_VOLUME 255
void set_sound_volume(int v);

// ---- Match goals: the optional ways a match is won, and each side's figures and story of the match.

/*
 * Without a goal a match runs until the players leave.  With one it ends
 * when a side has won: by holding every standing turret for ten seconds,
 * by destroying the other tank a number of times, or by the larger total
 * when the match time is up.  The goals only watch the world after each
 * tick and never change it, so a match goes the same with or without one
 * until the tick it is won.
 *
 * Beside the goal the match keeps its story: the turrets each side
 * captured, built and destroyed, the times it destroyed the other tank,
 * and each side's total sampled every few seconds for the end screen's
 * plot.  These figures are read from the pools after each tick (a turret
 * that changed side, finished rising or vanished), with the last side that
 * hit a tank or turret told by the explosions.
 */

enum { GOAL_ENDLESS, GOAL_TURRETS, GOAL_KILLS, GOAL_TIME, GOAL_KINDS };

// The winner of a match that is over: TEAM_RED, TEAM_BLUE or GOAL_DRAW.
enum { GOAL_NO_WINNER = -1, GOAL_DRAW = 2 };

#define GOAL_HOLD_TICKS 300   // holding every turret for ten seconds
#define MAX_GOAL_KILLS 999
#define MAX_GOAL_MINUTES 999

struct goal_settings {
    int goal = GOAL_ENDLESS;
    int kills = 5;     // GOAL_KILLS: destructions of the other tank that win
    int minutes = 10;  // GOAL_TIME: match minutes (of 1800 ticks) until the larger total wins
};

// The goal of the matches from now on; values out of range are brought within it.
void goal_set(const goal_settings &s);
const goal_settings &goal_current();

// After each tick, once the clock has moved on: the figures, the samples and the goal.
void goal_after_tick();
// GOAL_NO_WINNER while the match goes on.
int goal_winner();
// The goal's progress for the top line ("kills 3-1 of 5", "7:42 left"); "" without a goal.
void format_goal_progress(char *text, int size);

// A side's strength: its tank's plus the hp of every live turret of its team.
int goal_side_total(int team);

// What a side did in the match.
struct side_figures {
    int strength, damage, total, tanks_lost, average_life;  // average life in seconds
    int captured, built, destroyed, kills;
};
void goal_side_figures(int team, side_figures *f);

// The samples of both sides' totals: count, and the tick and totals of each.
struct goal_sample {
    unsigned int tick;
    int total[2];
};
int goal_samples(const goal_sample **samples);

#endif
