// Tank control and movement: keys or the computer driver, throttle and drag, collisions, firing, death.
#include <math.h>
#include <stdlib.h>

#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

/*
 * Each tick a tank first turns its player's input byte (the keys, or a
 * recording being played back) into control bits (or, after 1800 idle
 * ticks, lets the computer driver write them), then lifts
 * its marker from the map grid, moves, and writes the marker again in the
 * cell it ends up in.  Movement is a throttle blended into the velocity
 * (new = throttle * 0.2 + old * 0.8), so a tank accelerates and drifts.
 * Collisions are resolved per axis by four probes around the hull: a probe
 * that lands in a blocked tile pushes the tank back to that tile's edge, so
 * a tank meeting a wall at an angle slides along it.  A destroyed tank
 * explodes, burns and smokes, and is back at its spawn point in the same
 * tick.
 */

#define TWO_PI (2.0f * (float)M_PI)
#define GUN_TURN 0.088f
#define HULL_TURN 0.053f
#define HULL_TOLERANCE 0.0583f
#define IDLE_TICKS 1800
#define EDGE_MARGIN 13
#define BARREL_READY 20
#define BARREL_FIRED 6
#define SHELL_RANGE 512
#define AIM_START 25
#define AUTO_FIRE_DISTANCE 512.0f
#define SOUND_RANGE 512

// The probe directions around the hull, relative to its angle: 210, 330, 30 and 150 degrees.
static const float probe_angles[4] = {3.6652f, 5.7596f, 0.5236f, 2.618f};

static int floor_div32(int v)
{
    return v >= 0 ? v / TILE_SIZE : -((-v + TILE_SIZE - 1) / TILE_SIZE);
}

static float wrap_angle(float a)
{
    if (a < 0)
        a += TWO_PI;
    else if (a >= TWO_PI)
        a -= TWO_PI;
    return a;
}

// Outside the map, tank and turret markers and codes beyond the table are all blocked.
static bool blocked_at(float px, float py)
{
    if (px < 0 || py < 0 || px >= map_w_px || py >= map_h_px)
        return true;
    return !tile_open((int)px / TILE_SIZE, (int)py / TILE_SIZE);
}

// The terrain under a tank at (x, y).  Where the other tank's marker stands
// (both can share a cell after a respawn), its ground is the real terrain.
static int ground_at(int self, float x, float y)
{
    int code = getpixel(map_grid, (int)x / TILE_SIZE, (int)y / TILE_SIZE);
    if (code == 1 - self)
        code = tanks[1 - self].ground;
    return code;
}

static void put_cell(float x, float y, int code)
{
    putpixel(map_grid, (int)x / TILE_SIZE, (int)y / TILE_SIZE, code);
}

// Gives the tank's cell back its terrain; a cell the two tanks share after a
// respawn keeps the other tank's marker instead.
static void lift_marker(const tank *t)
{
    int self = (int)(t - tanks);
    const tank *o = &tanks[1 - self];
    bool shared = o->alive && (int)o->x / TILE_SIZE == (int)t->x / TILE_SIZE &&
                  (int)o->y / TILE_SIZE == (int)t->y / TILE_SIZE;
    put_cell(t->x, t->y, shared ? 1 - self : t->ground);
}

int turn_direction(float a, float b, float tolerance)
{
    a = wrap_angle(a);
    b = wrap_angle(b);
    float d = fabsf(a - b);
    if (d >= (float)M_PI)
        return a > b ? 1 : -1;
    if (d <= tolerance)
        return 0;
    return a <= b ? 1 : -1;
}

/*
 * The aim line walks a pixel at a time until it leaves the map or meets a
 * blocked tile, thousands of steps on a large open map.  trace_aim makes
 * the same additions in the same order but checks the map only when a step
 * takes the point out of its tile: for a point at or right of 0, (int)x / 32
 * stays the tile's column exactly while x stays within [32 * column,
 * 32 * column + 32), and the map's right edge is a tile's edge, so the float
 * comparisons say what the integer checks of the plain walk say.
 */
void trace_aim(float *px, float *py, float c, float s)
{
    float x = *px, y = *py;
    for (;;) {
        if (x < 0 || y < 0 || (int)x >= map_w_px || (int)y >= map_h_px)
            break;
        int tx = (int)x / TILE_SIZE, ty = (int)y / TILE_SIZE;
        if (!terrain_open(map_grid->line[ty][tx]))
            break;
        float left = (float)(tx * TILE_SIZE), right = left + TILE_SIZE;
        float top = (float)(ty * TILE_SIZE), bottom = top + TILE_SIZE;
        do {
            x += c;
            y += s;
        } while (x >= left && x < right && y >= top && y < bottom);
    }
    *px = x;
    *py = y;
}

void trace_aim_plain(float *px, float *py, float c, float s)
{
    float x = *px, y = *py;
    int tile_x = -1, tile_y = -1;
    for (;;) {
        if (x < 0 || y < 0 || (int)x >= map_w_px || (int)y >= map_h_px)
            break;
        int tx = (int)x / TILE_SIZE, ty = (int)y / TILE_SIZE;
        if (tx != tile_x || ty != tile_y) {
            tile_x = tx;
            tile_y = ty;
            if (!terrain_open(getpixel(map_grid, tx, ty)))
                break;
        }
        x += c;
        y += s;
    }
    *px = x;
    *py = y;
}

uint8_t read_player_keys(int player)
{
    // Each tank's actions in the order of its input bits' meaning.
    static const uint8_t bits[TANK_ACTIONS] = {CONTROL_FORWARD,       CONTROL_REVERSE, CONTROL_GUN_ANTICLOCKWISE,
                                               CONTROL_GUN_CLOCKWISE, CONTROL_FIRE,    CONTROL_LIGHT,
                                               INPUT_HOLD};
    int first = player == 0 ? ACTION_RED_FORWARD : ACTION_BLUE_FORWARD;
    uint8_t in = 0;
    for (int i = 0; i < TANK_ACTIONS; i++)
        if (action_down(first + i))
            in |= bits[i];
    return in | read_pad(player);
}

static uint8_t (*input_source)(int player) = read_player_keys;

void set_input_source(uint8_t (*source)(int player))
{
    input_source = source ? source : read_player_keys;
}

static void read_controls(int index, uint8_t in)
{
    tank *t = &tanks[index];
    t->control = 0;
    if (!t->alive)
        return;

    t->control = in & INPUT_CONTROL_BITS;

    // A player turns only the gun; the hull follows it unless held.
    if (!(in & INPUT_HOLD) && t->idle_countdown >= 1) {
        int r = turn_direction(t->hull_angle, t->gun_angle, HULL_TOLERANCE);
        if (r < 0)
            t->control |= CONTROL_HULL_ANTICLOCKWISE;
        else if (r > 0)
            t->control |= CONTROL_HULL_CLOCKWISE;
    }

    if (t->idle_countdown > 0)
        t->idle_countdown--;
    // The hull-follow bits count as activity, so the computer never takes
    // over while the hull is still catching up with the gun.
    if (t->control)
        t->idle_countdown = IDLE_TICKS;
    else if (t->idle_countdown == 0)
        drive_by_computer(t);
}

static void update_outline(tank *t)
{
    for (int i = 0; i < 4; i++) {
        float a = t->hull_angle + probe_angles[i];
        t->corner[i].x = (int32_t)(t->x + 13 * cosf(a));
        t->corner[i].y = (int32_t)(t->y + 13 * sinf(a));
    }
}

// The cell of (x, y) blocks a tank coming from (from_x, from_y): it is
// blocked or holds the other tank, and it is not the cell the tank comes
// from (a tank already standing there, as after a respawn onto the other
// tank, may move within it).
static bool cell_refused(float x, float y, float from_x, float from_y)
{
    if ((int)x / TILE_SIZE == (int)from_x / TILE_SIZE && (int)y / TILE_SIZE == (int)from_y / TILE_SIZE)
        return false;
    return blocked_at(x, y);
}

// Moves along x, then along y; each probe that lands in a blocked tile
// pushes the tank to the nearest tile edge on that axis.  A probe that was
// already deep in a tile when the other tank drove into it pushes the tank
// sideways, as far as a tile: into a wall, onto the other tank's cell, or
// past the map's edge, where every probe is blocked and the push would
// repeat on every tick.  So after each axis the corrected coordinate must
// keep the tank 13 px inside the map and its centre off any blocked cell;
// otherwise the tank keeps its old coordinate on that axis.
static void move_tank(tank *t)
{
    float nx = t->x + t->vx;
    if (nx < EDGE_MARGIN || nx > map_w_px - EDGE_MARGIN)
        nx = t->x;
    for (int i = 0; i < 4; i++) {
        float a = t->hull_angle + probe_angles[i];
        float px = nx + 16 * cosf(a), py = t->y + 13 * sinf(a);
        if (blocked_at(px, py)) {
            int p = (int)px;
            nx += floor_div32(p + 16) * TILE_SIZE - p;
        }
    }
    if (nx < EDGE_MARGIN || nx > map_w_px - EDGE_MARGIN || cell_refused(nx, t->y, t->x, t->y))
        nx = t->x;

    float ny = t->y + t->vy;
    if (ny < EDGE_MARGIN || ny > map_h_px - EDGE_MARGIN)
        ny = t->y;
    for (int i = 0; i < 4; i++) {
        float a = t->hull_angle + probe_angles[i];
        float px = t->x + 13 * cosf(a), py = ny + 16 * sinf(a);
        if (blocked_at(px, py)) {
            int p = (int)py;
            ny += floor_div32(p + 16) * TILE_SIZE - p;
        }
    }
    if (ny < EDGE_MARGIN || ny > map_h_px - EDGE_MARGIN || cell_refused(nx, ny, nx, t->y))
        ny = t->y;
    t->x = nx;
    t->y = ny;
}

static void destroy_and_respawn(int index)
{
    tank *t = &tanks[index];
    const tank *other = &tanks[1 - index];

    if (sound_enabled) {
        int pan, volume;
        positional_sound(&pan, &volume, (int)t->x, (int)t->y, SOUND_RANGE);
        for (int i = 0; i < 3; i++)
            play_game_sample(SAMPLE_DESTROYED, volume, pan);
    }

    for (int i = 0; i < 2; i++) {
        float a = (rand() % 361) * (float)M_PI / 180;
        int r = rand() % 2;
        spawn_explosion(t->x, t->y, r * cosf(a), -r * sinf(a), index, -1);
    }
    for (int dx = -128; dx <= 96; dx += 32)
        for (int dy = -128; dy <= 96; dy += 32)
            if ((rand() & 7) == 0)
                start_fire((int)t->x + dx, (int)t->y + dy);
    for (int dx = -64; dx <= 32; dx += 32)
        for (int dy = -64; dy <= 32; dy += 32) {
            int16_t max_size = rand() % 21 + 10;
            spawn_smoke((int)t->x + dx, (int)t->y + dy, max_size, 3,
                        team_smoke_colour(tank_team(t)), 128);
        }

    lift_marker(t);
    t->alive = 0;
    light_flash_requested = true;
    t->tanks_lost++;

    t->x = (int)t->spawn_x;
    t->y = (int)t->spawn_y;
    t->muzzle_x = (int)t->x;
    t->muzzle_y = (int)t->y;
    t->vx = t->vy = 0;
    t->barrel = BARREL_READY;
    t->hull_angle = t->gun_angle = wrap_angle(atan2f(other->y - t->y, other->x - t->x));
    t->alive = 255;
    t->speed = 0;
    t->strength = 512;
    t->ground = ground_at(index, t->x, t->y);
    t->headlight = 255;
    t->light_key_held = 0;
    if (t->idle_countdown <= 0)
        t->ai_state = 1;
    update_outline(t);
    // Marked at once, so that nothing between now and the next tank update
    // changes the spawn cell behind the tank's back.
    put_cell(t->x, t->y, index);
}

// Finds the aim point and locks on to a hostile turret under it.
static void aim(int index)
{
    tank *t = &tanks[index];
    float c = cosf(t->gun_angle), s = sinf(t->gun_angle);
    t->aim_x = t->muzzle_x + AIM_START * c;
    t->aim_y = t->muzzle_y + AIM_START * s;
    trace_aim(&t->aim_x, &t->aim_y, c, s);

    uint8_t was_locked = t->auto_fire;
    t->auto_fire = 0;
    if (t->aim_x < 0 || t->aim_y < 0 || t->aim_x >= map_w_px || t->aim_y >= map_h_px)
        return;
    int tx = (int)t->aim_x / TILE_SIZE, ty = (int)t->aim_y / TILE_SIZE;
    if (getpixel(map_grid, tx, ty) != TERRAIN_TURRET)
        return;

    for (int i = turret_count - 1; i >= 0; i--) {
        turret *u = &turrets[i];
        if (!u->alive || u->x / TILE_SIZE != tx || u->y / TILE_SIZE != ty)
            continue;
        u->aimed_by = index;
        // A weakened neutral turret is there to be captured, not destroyed.
        bool capturable = turret_team(u) == TEAM_NEUTRAL && u->hp <= 128;
        float dx = u->x - t->x, dy = u->y - t->y;
        if (turret_team(u) != tank_team(t) && !capturable && sqrtf(dx * dx + dy * dy) < AUTO_FIRE_DISTANCE) {
            t->auto_fire = 255;
            break;
        }
    }

    if (sound_enabled && t->auto_fire && !was_locked) {
        int pan, volume;
        positional_sound(&pan, &volume, (int)t->x, (int)t->y, SOUND_RANGE);
        if (volume > 0)
            play_game_sample(SAMPLE_LOCK_ON, volume, pan);
    }
}

static void update_tank(int index)
{
    tank *t = &tanks[index];
    if (!t->alive)
        return;

    lift_marker(t);

    if (t->barrel < BARREL_READY && tick_count % 2 == 0)
        t->barrel++;

    if (t->speed > 0)
        t->speed--;
    if (t->speed < 0)
        t->speed++;
    if (t->control & CONTROL_FORWARD)
        t->speed = terrain_speed(t->ground);
    if (t->control & CONTROL_REVERSE)
        t->speed = -3;

    if (t->control & CONTROL_LIGHT) {
        t->light_key_held = 255;
    } else if (t->light_key_held) {
        t->light_key_held = 0;
        t->headlight = t->headlight ? 0 : 255;
    }

    if (t->control & CONTROL_GUN_ANTICLOCKWISE)
        t->gun_angle -= GUN_TURN;
    if (t->control & CONTROL_GUN_CLOCKWISE)
        t->gun_angle += GUN_TURN;

    if (((t->control & CONTROL_FIRE) || t->auto_fire) && t->barrel >= BARREL_READY) {
        int slot = spawn_shell(t->muzzle_x, t->muzzle_y, t->gun_angle, SHELL_RANGE, index, -1);
        if (slot >= 0) {
            t->barrel = BARREL_FIRED;
            t->vx = -t->vx - 2 * shells[slot].dx;
            t->vy = -t->vy - 2 * shells[slot].dy;
        }
    }

    t->gun_angle = wrap_angle(t->gun_angle);
    if (t->control & CONTROL_HULL_ANTICLOCKWISE)
        t->hull_angle -= HULL_TURN;
    if (t->control & CONTROL_HULL_CLOCKWISE)
        t->hull_angle += HULL_TURN;
    t->gun_angle = wrap_angle(t->gun_angle);
    t->hull_angle = wrap_angle(t->hull_angle);

    t->vx = t->speed * cosf(t->hull_angle) * 0.2f + t->vx * 0.8f;
    t->vy = t->speed * sinf(t->hull_angle) * 0.2f + t->vy * 0.8f;

    float old_x = t->x, old_y = t->y;
    move_tank(t);
    update_outline(t);
    t->muzzle_x = (int32_t)(t->x + t->barrel * cosf(t->gun_angle));
    t->muzzle_y = (int32_t)(t->y + t->barrel * sinf(t->gun_angle));

    if (t->x != old_x || t->y != old_y)
        t->ground = ground_at(index, t->x, t->y);
    put_cell(t->x, t->y, index);

    if (t->ground == TERRAIN_WATER) {
        if (abs(t->speed) > 1 && tick_count % 16 == 0)
            spawn_ring((int)t->x, (int)t->y, 1, colour_light_blue, 0);
        // The current drifts with the position and the time.
        t->vx = 0.6f * t->vx - 0.6f * cosf(((int)t->x + tick_count) * (float)M_PI / 128);
        t->vy = 0.6f * t->vy - 0.6f * sinf(((int)t->y + tick_count) * (float)M_PI / 128);
    }

    if (t->strength < 255 && tick_count % 2 == 0) {
        int g = rand() % 81;
        int sx = (int)t->x + rand() % 14 - 6;
        int sy = (int)t->y + rand() % 14 - 6;
        int16_t max_size = rand() % 16 + 10;
        spawn_smoke(sx, sy, max_size, 1, makecol(g, g, g), (255 - t->strength) / 2);
    }

    if (t->strength < 0)
        destroy_and_respawn(index);

    aim(index);
}

void update_tanks()
{
    // Each player's input byte is taken once per tick, player 0 first,
    // whether the tank is driven by its player or by the computer.
    uint8_t in0 = input_source(0);
    uint8_t in1 = input_source(1);
    read_controls(0, in0);
    read_controls(1, in1);
    update_tank(0);
    update_tank(1);
}
