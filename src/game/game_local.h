// The game's own: the spawns and updates of each pool, aiming, navigation, the computer driver, sound placement, the goal's notes and the tests' seams.
#ifndef QUARRIX_GAME_LOCAL_H
#define QUARRIX_GAME_LOCAL_H

#include "game/game.h"

// Turret slot + 1 per tile, 0 for none; 16-bit, the map's size.
extern BITMAP *turret_index_grid;

// The match palette of the effects, in the screen's colour depth.
extern int colour_white, colour_grey, colour_light_blue;

void turret_set_side(turret *t, int team);

// The view cameras (camera.cpp).  place_camera centres a view on its tank
// at the match set-up; update_camera moves it once per tick after the
// world's tick has moved the tanks.
void place_camera(int player);
void update_camera(int player);

// Spawns the map's things (as above), frees every other turret slot and
// makes turret_index_grid for the map; init_match does this first.
void spawn_map_things();

void compute_match_palette();

// Tanks and movement.
void update_tanks();

// A gamepad as one tick sees it: the stick, -128 (left, up) to 128, and the held buttons.
struct pad_state {
    int stick_x, stick_y;
    uint32_t buttons;
};

// The input bits of a pad in state S.
uint8_t pad_input_bits(const pad_state *s, const pad_buttons *b);
// The input bits of player 0 or 1's pad; 0 without one.
uint8_t read_pad(int player);

int turn_direction(float a, float b, float tolerance);
// Moves (*px, *py) by (c, s) until it leaves the map or stands on a blocked
// tile.  trace_aim crosses a tile at a time; trace_aim_plain, kept for the
// tests, checks after every step and must give the same point.
void trace_aim(float *px, float *py, float c, float s);
void trace_aim_plain(float *px, float *py, float c, float s);

// Shells and damage; spawn_shell returns the slot or -1 when the pool is full.
int spawn_shell(int32_t x, int32_t y, float angle, int32_t steps, int16_t owner, int32_t source);
void spawn_explosion(float x, float y, float vx, float vy, int16_t owner, int32_t sound);
void update_shells();
void update_explosions();

// Effects and positional sound.
void spawn_smoke(int32_t x, int32_t y, int16_t max_size, int16_t growth, int32_t colour, int life);
void update_smoke();
void spawn_ring(int32_t x, int32_t y, int32_t growth, int32_t colour, int sound);
void update_rings();
void start_fire(int32_t x, int32_t y);
void update_fires();
int volume_by_distance(int x1, int y1, int x2, int y2, int range);
void positional_sound(int *pan, int *volume, int x, int y, int range);
// The sample entry n of samples.dat, or null when sound is off, the entry
// is missing or not a sample.
SAMPLE *game_sample(int n);

// Turrets and bases.
void update_turrets();

// The slot of the neutral turret rising now (-1 for none), its progress, and
// whether it was destroyed while rising.
int rising_turret(int *progress, bool *lost);
int find_turret_slot();
int build_turret(int tile_x, int tile_y, int team);
int scan_for_target(float x, float y, float angle, int steps, int team);
// Tests: the distance within which a rival turret or an enemy tank makes a
// turret walk its scan beam (a huge one walks every beam) and the distance
// from the beam within which a rival's centre does, 0 for the game's own;
// and the number of walks skipped so far.
void set_scan_skip(float reach, float beam_width);
long turret_scans_skipped();
float turn_towards(float a, float b, float step, int *arrived);

// Navigation.
// A collecting build lists the turrets of the reference team (COLLECT_EQUAL)
// or of every other team (COLLECT_DIFFERS).
enum { COLLECT_EQUAL = 0, COLLECT_DIFFERS = 1 };
void set_collect(int on, int reference_team, int mode);
// A collecting build can also fill a second list, from the same flood, with
// the turrets the other mode keeps; it writes that list's length to *count.
// Set after set_collect and before the build; set_collect(0, ...) clears it.
void set_collect_other(black_list_entry *list, int capacity, int *count);
int build_distance_map(BITMAP *map, int tile_x, int tile_y, black_list_entry *list, int capacity);
// The same build by the plain recursion alone: the reference the fast fills are tested against.
int build_distance_map_plain(BITMAP *map, int tile_x, int tile_y, black_list_entry *list, int capacity);
void flood_distance(int x, int y, int budget);
void sort_black_list(int first, int last);
void trace_ray(long long *x, long long *y, long long step_x, long long step_y);
int line_of_sight(int tile_x, int tile_y, point32 point);

// The computer driver.
void drive_by_computer(tank *t);

// The samples the plot keeps at most.
#define GOAL_MAX_SAMPLES 256

// A new match: no winner, every figure at 0, the first sample taken.  init_match calls it.
void goal_start_match();
// The explosions tell who hit what: owner is the explosion's (a team or a tank index).
void goal_note_tank_hit(int victim, int owner);
void goal_note_turret_hit(int slot, int owner);

#endif
