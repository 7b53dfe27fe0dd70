// Turrets and bases: scanning, aiming and firing, repair, capture, base building, destruction.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

/*
 * Every finished turret sweeps a scan beam around itself, 0.1 rad a tick,
 * and swings its gun 0.044 rad a tick onto whatever blocked tile the beam
 * meets first: an enemy tank locks the beam onto the tank, a turret of
 * another side keeps the beam where it is, anything else lets it sweep on.
 * It fires a 213-step shell when the gun has arrived and it is reloaded.
 * Turrets of a side repair that side's tank within 75 px; a neutral turret
 * shot below 128 hp goes to the tank that comes within 75 px.  With base
 * building on, a full-strength red or blue turret now and then starts a
 * child on a free neighbouring tile and feeds it one hp every 50 ticks
 * until it has 129; an attack on either ends the construction.  On a
 * generated map one neutral turret at a time rises at a random free place.
 * Destroyed turrets leave a wreck, or water where they were built on water.
 *
 * Most scans on a large map find nothing: a beam can only report a tank of
 * the enemy or a turret of another side, and only one whose tile it
 * crosses.  Each turret keeps the set of live turrets of another side whose
 * centre lies within the beam's reach plus a tile diagonal (its rivals);
 * the sets are refreshed when a turret is built, destroyed, captured or
 * dismantled, and every update first compares the pool with what the sets
 * were made from, so a change made elsewhere is seen too.  A turret with no
 * rival and no enemy tank within that distance skips the walk of its beam;
 * so does one whose beam, a segment of known reach, passes no rival's tile
 * and no enemy tank's tile.  Its result would be 0, and everything else a
 * scan that finds nothing does (the sweep, the gun, the child) happens as
 * before.  Tank codes elsewhere than under the tanks would break the tank
 * test, so a match whose map holds such a code walks every beam.
 */

int turrets_under_attack = -1;

#define PI 3.14159265358979323846
#define TWO_PI 6.28318530717958647692

#define RELOAD_READY 23
#define SCAN_STEPS 236
#define SCAN_START 23
#define GUN_TURN 0.044f
#define SHELL_RANGE 213
#define REACH 75.0f

static const char warning_text[] = "Warning: Your turrets are under attack";

// The points a beam tests lie on the segment from BEAM_FIRST to BEAM_LAST
// along its direction from the turret's centre: the start, the first
// 2.2 px and 235 steps, widened by a pixel for the rounding of the
// fixed-point walk.  A tile holding such a point holds its centre within
// half a tile diagonal of it, and a tank within a whole diagonal.
#define BEAM_FIRST (SCAN_START + 2.2f - 1.0f)
#define BEAM_LAST (SCAN_START + 2.2f + (SCAN_STEPS - 1) + 1.0f)
#define TURRET_NEAR_BEAM (22.63f + 1.0f)
#define TANK_NEAR_BEAM (45.26f + 1.0f)
#define SCAN_NEAR (BEAM_LAST + TANK_NEAR_BEAM)

static bool base_building = true;
// New neutral turrets keep rising at random places on a generated map.
static bool generated_map = false;

// The neutral turret now rising on a generated map, or -1.  Its progress
// runs on even after it has been destroyed, so that the next one waits.
static int rising_slot = -1;
static int rising_progress;
static bool rising_lost;

// What the rival sets were made from, per slot.
struct scan_record {
    bool alive;
    int x, y;
    int sides; // the side codes, side_a << 8 | side_b
    int team;
};

#define RIVAL_WORDS (MAX_TURRETS / 64)

static scan_record recorded[MAX_TURRETS];
// Slots from here on hold no live record.
static int recorded_top;
// Bit j of row i: slot j is a rival of slot i (and i of j); the bits set in row i.
static uint64_t rivals[MAX_TURRETS][RIVAL_WORDS];
static int rival_count[MAX_TURRETS];
// How far a rival or tank may be for a walk (huge: walk every beam), and
// the half width of the beam a rival's centre may be within.
static float scan_near = SCAN_NEAR;
static float turret_near_beam = TURRET_NEAR_BEAM;
// Tank codes stand elsewhere than under the tanks: walk every beam.
static bool stray_tank_codes;
static long scans_skipped;

static int cell_code(int x, int y)
{
    return map_grid->line[y][x];
}

static void set_cell_code(int x, int y, int code)
{
    map_grid->line[y][x] = (unsigned char)code;
}

static void set_turret_index(int x, int y, int value)
{
    ((unsigned short *)turret_index_grid->line[y])[x] = (unsigned short)value;
}

static int turret_at(int x, int y)
{
    return ((unsigned short *)turret_index_grid->line[y])[x] - 1;
}

static bool near_enough(float x1, float y1, float x2, float y2)
{
    float dx = x2 - x1, dy = y2 - y1;
    return dx * dx + dy * dy <= scan_near * scan_near;
}

// Takes slot i's record out of the rival sets and puts its current state in.
static void renote_turret(int i, bool alive, int sides)
{
    const turret &t = turrets[i];
    scan_record &was = recorded[i];
    uint64_t bit = 1ull << (i % 64);
    for (int j = 0; j < MAX_TURRETS; j++) {
        if (rivals[j][i / 64] & bit) {
            rivals[j][i / 64] &= ~bit;
            rival_count[j]--;
        }
    }
    memset(rivals[i], 0, sizeof rivals[i]);
    rival_count[i] = 0;
    was = {alive, t.x, t.y, sides, turret_team(&t)};
    if (!alive)
        return;
    for (int j = 0; j < MAX_TURRETS; j++) {
        const scan_record &o = recorded[j];
        if (j == i || !o.alive || o.team == was.team || !near_enough(was.x, was.y, o.x, o.y))
            continue;
        rivals[j][i / 64] |= bit;
        rivals[i][j / 64] |= 1ull << (j % 64);
        rival_count[j]++;
        rival_count[i]++;
    }
    if (i >= recorded_top)
        recorded_top = i + 1;
}

// Brings slot i's record up to date, if the slot has changed.
static inline void note_turret(int i)
{
    const turret &t = turrets[i];
    const scan_record &was = recorded[i];
    bool alive = i < turret_count && t.alive != 0;
    int sides = t.side_a << 8 | t.side_b;
    if (alive != was.alive || (alive && (t.x != was.x || t.y != was.y || sides != was.sides)))
        renote_turret(i, alive, sides);
}

static void note_all_turrets()
{
    int top = turret_count > recorded_top ? turret_count : recorded_top;
    for (int i = 0; i < top && i < MAX_TURRETS; i++)
        note_turret(i);
}

void set_scan_skip(float reach, float beam_width)
{
    scan_near = reach > 0 ? reach : SCAN_NEAR;
    turret_near_beam = beam_width > 0 ? beam_width : TURRET_NEAR_BEAM;
    for (scan_record &r : recorded)
        r.alive = false;
    recorded_top = 0;
    memset(rivals, 0, sizeof rivals);
    memset(rival_count, 0, sizeof rival_count);
}

long turret_scans_skipped()
{
    return scans_skipped;
}

// A tank code anywhere but in a tank's own cell.
static bool find_stray_tank_codes()
{
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++) {
            int code = cell_code(x, y);
            if (code > TERRAIN_TANK1)
                continue;
            bool under_tank = false;
            for (const tank &k : tanks)
                under_tank |= (int)k.x / TILE_SIZE == x && (int)k.y / TILE_SIZE == y;
            if (!under_tank)
                return true;
        }
    return false;
}

// Whether the point (dx, dy) from a turret's centre lies within radius of
// its beam in direction (c, s).
static bool near_beam(float dx, float dy, float c, float s, float radius)
{
    float along = dx * c + dy * s;
    float t = along < BEAM_FIRST ? BEAM_FIRST : along > BEAM_LAST ? BEAM_LAST : along;
    float ex = dx - t * c, ey = dy - t * s;
    return ex * ex + ey * ey <= radius * radius;
}

// Whether anything a scan of turret i could find is within its beam's reach
// at all: a rival turret or an enemy tank.  Decided before the beam's
// direction is worked out.
static bool within_reach(int i, int team)
{
    if (stray_tank_codes || scan_near >= 1e6f)
        return true;
    if (rival_count[i] > 0)
        return true;
    const turret &t = turrets[i];
    for (int p = 0; p < 2; p++)
        if ((team == TEAM_NEUTRAL || p != team) && near_enough(t.x, t.y, tanks[p].x, tanks[p].y))
            return true;
    return false;
}

// Whether a scan of turret i in direction (c, s) could find anything: a
// rival turret or an enemy tank whose tile its beam may cross.
static bool beam_may_find(int i, int team, float c, float s)
{
    if (stray_tank_codes || scan_near >= 1e6f)
        return true;
    const turret &t = turrets[i];
    for (int p = 0; p < 2; p++)
        if ((team == TEAM_NEUTRAL || p != team) &&
            near_beam(tanks[p].x - t.x, tanks[p].y - t.y, c, s, TANK_NEAR_BEAM))
            return true;
    for (int w = 0; w < RIVAL_WORDS; w++)
        for (uint64_t bits = rivals[i][w]; bits; bits &= bits - 1) {
            const scan_record &o = recorded[w * 64 + __builtin_ctzll(bits)];
            if (near_beam((float)(o.x - t.x), (float)(o.y - t.y), c, s, turret_near_beam))
                return true;
        }
    return false;
}

static float wrap_angle(float a)
{
    if (a < 0)
        a += (float)TWO_PI;
    else if (a >= (float)TWO_PI)
        a -= (float)TWO_PI;
    return a;
}

static float direction(float from_x, float from_y, float to_x, float to_y)
{
    return wrap_angle(atan2f(to_y - from_y, to_x - from_x));
}

static float distance(float x1, float y1, float x2, float y2)
{
    return sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

// A tile where a new turret may stand: open ground inside the map whose
// eight neighbours are all inside the map and hold no tank, and not a tank's
// home tile, where the tank would respawn inside the turret.
static bool free_building_tile(int x, int y)
{
    if (x < 0 || y < 0 || x >= map_w || y >= map_h || !terrain_open(cell_code(x, y)))
        return false;
    for (const tank &t : tanks)
        if (x == (int)t.spawn_x / TILE_SIZE && y == (int)t.spawn_y / TILE_SIZE)
            return false;
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if ((dx || dy) && getpixel(map_grid, x + dx, y + dy) <= 1)
                return false;
    return true;
}

int find_turret_slot()
{
    for (int i = 0; i < turret_count; i++)
        if (!turrets[i].alive)
            return i;
    if (turret_count < MAX_TURRETS)
        return turret_count++;
    return -1;
}

int build_turret(int tile_x, int tile_y, int team)
{
    if (tile_x < 0 || tile_y < 0 || tile_x >= map_w || tile_y >= map_h)
        return -1;
    int i = find_turret_slot();
    if (i < 0)
        return -1;
    turret *t = &turrets[i];
    t->x = t->muzzle_x = tile_x * 32 + 16;
    t->y = t->muzzle_y = tile_y * 32 + 16;
    turret_set_side(t, team == TEAM_RED || team == TEAM_BLUE ? team : TEAM_NEUTRAL);
    t->reload = RELOAD_READY;
    t->hp = 1;
    t->progress = 0;
    t->aimed_by = 255;
    t->alive = 255;
    t->hit_timer = 0;
    t->gun_angle = t->scan_angle = (float)(rand() % 32768 * TWO_PI / 32767);
    t->ground = (uint8_t)cell_code(tile_x, tile_y);
    t->damaged = 0;
    t->build_link = -2;
    set_cell_code(tile_x, tile_y, TERRAIN_TURRET);
    set_turret_index(tile_x, tile_y, i + 1);
    note_turret(i);
    return i;
}

// Steps until a coordinate p, moving by s per step, leaves [lo, hi); at least 1.
// One coordinate of a beam in 16.16 fixed point, moving by s per step.
struct beam_axis {
    long long p, s;
    double inverse; // 1 / |s|, for a first guess of a step count
};

// Steps from a.p until the coordinate leaves its tile (or, in the first
// tile, reaches the map's edge at 0); at least 1.  The guess from the
// reciprocal is corrected with exact integer tests.
static long long steps_in_tile(const beam_axis &a)
{
    if (a.s == 0)
        return 1LL << 40;
    if (a.p < 0)
        return 1; // off the map: the walk ends at its next test
    long long tile = a.p >> 21;
    if (a.s > 0) {
        long long hi = (tile + 1) << 21;
        long long k = (long long)((hi - a.p) * a.inverse);
        while (a.p + k * a.s < hi)
            k++;
        while (k > 1 && a.p + (k - 1) * a.s >= hi)
            k--;
        return k;
    }
    long long lo = tile ? tile << 21 : 1;
    long long k = (long long)((a.p - lo) * a.inverse) + 1;
    while (a.p + k * a.s >= lo)
        k++;
    while (k > 1 && a.p + (k - 1) * a.s < lo)
        k--;
    return k;
}

// The beam is walked in 16.16 fixed point.  Every point of the walk that
// lies in the same tile as the one before gives the same answer, so the walk
// jumps straight to the first step that enters a new tile or leaves the map.
static int scan_beam(float x, float y, float c, float s, int steps, int team)
{
    beam_axis ax = {(long long)((x + 2.2f * c) * 65536), (long long)(c * 65536), 0};
    beam_axis ay = {(long long)((y + 2.2f * s) * 65536), (long long)(s * 65536), 0};
    ax.inverse = ax.s ? 1.0 / llabs(ax.s) : 0;
    ay.inverse = ay.s ? 1.0 / llabs(ay.s) : 0;
    long long right = (long long)map_w_px << 16, bottom = (long long)map_h_px << 16;
    long long n = 0;
    long long next_x = steps_in_tile(ax), next_y = steps_in_tile(ay);
    while (n < steps) {
        if (!(ax.p > 0 && ay.p > 0 && ax.p < right && ay.p < bottom))
            return 0;
        int tx = (int)(ax.p >> 21), ty = (int)(ay.p >> 21);
        int code = cell_code(tx, ty);
        if (!terrain_open(code)) {
            if (code == TERRAIN_TANK0 || code == TERRAIN_TANK1) {
                bool enemy = team == TEAM_NEUTRAL || code != team;
                return enemy ? code + 1 : 0;
            }
            if (code == TERRAIN_TURRET) {
                int i = turret_at(tx, ty);
                if (i < 0 || turret_team(&turrets[i]) == team)
                    return 0;
                return -1;
            }
            return 0;
        }
        long long k = (next_x < next_y ? next_x : next_y) - n;
        if (k > steps - n)
            k = steps - n;
        n += k;
        ax.p += k * ax.s;
        ay.p += k * ay.s;
        if (n >= next_x)
            next_x = n + steps_in_tile(ax);
        if (n >= next_y)
            next_y = n + steps_in_tile(ay);
    }
    return 0;
}

int scan_for_target(float x, float y, float angle, int steps, int team)
{
    return scan_beam(x, y, cosf(angle), sinf(angle), steps, team);
}

float turn_towards(float a, float b, float step, int *arrived)
{
    a = wrap_angle(a);
    b = wrap_angle(b);
    float d = b - a;
    if (fabsf(d) <= step && fabsf(d) < (float)PI) {
        *arrived = 1;
        return b;
    }
    *arrived = 0;
    // The short way round: across 0 when the plain difference exceeds half a turn.
    bool increase = fabsf(d) < (float)PI ? d > 0 : d < 0;
    return wrap_angle(increase ? a + step : a - step);
}

static void place_muzzle(turret *t)
{
    t->muzzle_x = t->x + (int)(t->reload * cosf(t->gun_angle));
    t->muzzle_y = t->y + (int)(t->reload * sinf(t->gun_angle));
}

static void raise_neutral_turret()
{
    if (rising_slot < 0) {
        int x = rand() % map_w;
        int y = rand() % map_h;
        if (free_building_tile(x, y)) {
            int i = build_turret(x, y, TEAM_NEUTRAL);
            if (i >= 0) {
                turrets[i].hp = 256;
                turrets[i].build_link = -1;
                rising_slot = i;
                rising_progress = 0;
                rising_lost = false;
            }
        }
    }
    if (rising_slot >= 0 && tick_count % 2 == 0) {
        rising_progress++;
        if (!rising_lost)
            turrets[rising_slot].progress = rising_progress;
        if (rising_progress >= 100)
            rising_slot = -1;
    }
}

static void warn_owner(turret *t, int team, bool *warned)
{
    if (t->hit_timer > 0)
        t->hit_timer--;
    if (sound_enabled && !*warned && tick_count % 42 == 0) {
        play_game_sample(SAMPLE_WARNING, 255, 128);
        view *v = &views[team];
        int newest = -1;
        while (newest + 1 < MAX_MESSAGES && v->messages[newest + 1])
            newest++;
        if (newest < 0 || strcmp(v->messages[newest], warning_text) != 0)
            add_message(v, "%s", warning_text);
    }
    *warned = true;
    if (turrets_under_attack == -1)
        turrets_under_attack = team;
    else if (turrets_under_attack != team)
        turrets_under_attack = 2;
}

static void start_child(int i, int team)
{
    turret *t = &turrets[i];
    if (team == TEAM_NEUTRAL || t->hp < 256 || t->build_link >= 0 || t->progress != 100)
        return;
    if ((rand() & 255) != 0)
        return;
    int x = t->x / 32 + rand() % 3 - 1;
    int y = t->y / 32 + rand() % 3 - 1;
    if (!free_building_tile(x, y))
        return;
    int child = build_turret(x, y, team);
    if (child >= 0)
        t->build_link = child;
}

static void remove_child(turret *child)
{
    int x = child->x / 32, y = child->y / 32;
    child->alive = 0;
    set_cell_code(x, y, child->ground);
    set_turret_index(x, y, 0);
    note_turret((int)(child - turrets));
}

static void tend_child(turret *parent)
{
    turret *child = &turrets[parent->build_link];
    if (tick_count % 50 == 25 && parent->hp >= 256) {
        child->hp++;
        int p = child->hp * 100 / 128;
        if (p > child->progress)
            child->progress = p;
        parent->hp--;
        if (child->hp > 128) {
            child->progress = 100;
            parent->build_link = -2;
            return;
        }
    }
    if (child->hit_timer || parent->hit_timer) {
        parent->hp += child->hp;
        remove_child(child);
        parent->build_link = -1;
    }
}

static void repair_tank(turret *t, int team)
{
    tank *k = &tanks[team];
    if (k->alive && k->strength < 512 && t->hp > 128 && distance(k->x, k->y, t->x, t->y) < REACH) {
        k->strength++;
        t->hp--;
    }
}

static void capture(int i)
{
    turret *t = &turrets[i];
    if (turret_team(t) != TEAM_NEUTRAL || t->hp >= 128)
        return;
    bool red_near = distance(tanks[0].x, tanks[0].y, t->x, t->y) < REACH;
    bool blue_near = distance(tanks[1].x, tanks[1].y, t->x, t->y) < REACH;
    if (red_near) {
        turret_set_side(t, TEAM_RED);
        t->hp *= 2;
        t->hit_timer = 0;
    }
    if (blue_near) {
        turret_set_side(t, TEAM_BLUE);
        t->hp *= 2;
        t->hit_timer = 0;
    }
    note_turret(i);
}

static void destroy_turret(int i)
{
    turret *t = &turrets[i];
    if (sound_enabled) {
        int pan, volume;
        positional_sound(&pan, &volume, t->x, t->y, 512);
        if (volume > 0)
            play_game_sample(SAMPLE_DESTROYED, volume, pan);
    }
    for (int dy = -15; dy <= 15; dy += 15)
        for (int dx = -15; dx <= 15; dx += 15)
            spawn_smoke(t->x + dx, t->y + dy, (int16_t)(rand() % 31 + 30), 5, 0, 255);
    for (int fx = t->x - 32; fx <= t->x + 32; fx += 32)
        for (int fy = t->y - 17; fy <= t->y + 47; fy += 32)
            if (rand() & 1)
                start_fire(fx, fy);
    t->alive = 0;
    if (t->build_link >= 0)
        turrets[t->build_link].hp = -1;
    // A parent that was building this turret drops it, so that it never
    // feeds or dismantles whatever takes this slot next.
    for (int p = 0; p < turret_count; p++)
        if (turrets[p].alive && turrets[p].build_link == i)
            turrets[p].build_link = -1;
    if (i == rising_slot)
        rising_lost = true;
    int x = t->x / 32, y = t->y / 32;
    set_cell_code(x, y, t->ground == TERRAIN_WATER ? TERRAIN_WATER : TERRAIN_WRECK);
    set_turret_index(x, y, 0);
    note_turret(i);
}

static void update_turret(int i, bool *warned)
{
    turret *t = &turrets[i];
    t->aimed_by = 255;
    int team = turret_team(t);

    if (team != TEAM_NEUTRAL && t->hit_timer > 0)
        warn_owner(t, team, warned);
    if (t->hit_timer > 0)
        t->damaged = 255;

    if (t->progress == 100) {
        if (t->reload < RELOAD_READY && tick_count % 4 == 0)
            t->reload++;
        int r = 0;
        float c, s;
        if (within_reach(i, team) && beam_may_find(i, team, c = cosf(t->scan_angle), s = sinf(t->scan_angle)))
            r = scan_beam(t->x + SCAN_START * c, t->y + SCAN_START * s, c, s, SCAN_STEPS, team);
        else
            scans_skipped++;
        if (r == 0) {
            t->scan_angle += 0.1f;
            if (t->scan_angle > (float)TWO_PI)
                t->scan_angle -= (float)TWO_PI;
            if (team != TEAM_NEUTRAL) {
                const tank *enemy = &tanks[1 - team];
                int arrived;
                t->gun_angle = turn_towards(t->gun_angle, direction(t->x, t->y, enemy->x, enemy->y),
                                            GUN_TURN, &arrived);
            }
            place_muzzle(t);
            if (base_building)
                start_child(i, team);
        } else {
            if (r > 0)
                t->scan_angle = direction(t->x, t->y, tanks[r - 1].x, tanks[r - 1].y);
            int arrived;
            t->gun_angle = turn_towards(t->gun_angle, t->scan_angle, GUN_TURN, &arrived);
            place_muzzle(t);
            if (t->reload >= RELOAD_READY && arrived &&
                spawn_shell(t->muzzle_x, t->muzzle_y, t->gun_angle, SHELL_RANGE, (int16_t)team, i) >= 0)
                t->reload = 10;
        }
        if (base_building && t->build_link >= 0)
            tend_child(t);
        if (team != TEAM_NEUTRAL)
            repair_tank(t, team);
    }

    capture(i);

    if (t->hp < 255) {
        if (t->damaged && tick_count % 4 == 0) {
            int x = t->x + rand() % 16 - 7;
            int y = t->y + rand() % 16 - 7;
            int g = rand() % 81;
            int16_t size = (int16_t)(rand() % 16 + 10);
            spawn_smoke(x, y, size, 1, makecol(g, g, g), (255 - t->hp) / 2);
        }
        if (t->hp < 0) {
            destroy_turret(i);
            return;
        }
    }

    if (t->hp < 256 && tick_count % 50 == 0)
        t->hp++;
}

bool base_building_on()
{
    return base_building;
}

void set_base_building(bool on)
{
    base_building = on;
}

bool on_generated_map()
{
    return generated_map;
}

void set_generated_map(bool on)
{
    generated_map = on;
    rising_slot = -1;
}

int rising_turret(int *progress, bool *lost)
{
    *progress = rising_progress;
    *lost = rising_lost;
    return rising_slot;
}

void update_turrets()
{
    turrets_under_attack = -1;
    if (!map_grid || !turret_index_grid)
        return;

    // A new match starts with nothing rising.
    if (tick_count == 0) {
        rising_slot = -1;
        stray_tank_codes = find_stray_tank_codes();
    }
    note_all_turrets();
    if (generated_map)
        raise_neutral_turret();

    bool warned = false;
    for (int i = turret_count - 1; i >= 0; i--)
        if (turrets[i].alive)
            update_turret(i, &warned);
}
