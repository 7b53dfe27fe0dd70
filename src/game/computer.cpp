// The computer driver of an idle tank: hunting turrets, repair trips, wandering and duels.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "game/game_local.h"
#include "system/system.h"
#include "map/map.h"

/*
 * The driver only sets control bits, exactly as a player's keys would, and
 * leaves the movement to the tank update.  Its plan is a distance map built
 * from a goal: the nearest turret of another team (the first entry of the
 * black list the flood collected), one of its own finished turrets when it
 * needs repair, or a random reachable tile when there is nothing to hunt.
 * Travelling means stepping to the neighbouring tile with the highest value.
 * Near a hostile turret it can hit it stands and fights; a weakened neutral
 * turret is driven up to and captured instead of shot.  The other tank in
 * clear view within 512 px takes the gun, unless a listed turret sees us.
 * A new plan is made only when the target changes, the goal is reached,
 * the next waypoint is blocked (a turret rose on the path) or the tank
 * stands outside its plan (its player drove it away), so the flood runs
 * seldom; the per-tick work is a few short rays.
 */

#define PI 3.14159265358979323846
#define TWO_PI 6.28318530717958647692

#define HULL_TOLERANCE 0.0583f
#define TURRET_AIM_TOLERANCE 0.0968f
#define TANK_AIM_TOLERANCE 0.08888f
#define DODGE_TOLERANCE 0.1551f
#define ENGAGE_DISTANCE 512.0f
#define FIGHT_DISTANCE 448.0f
#define CAPTURE_APPROACH 213.0f
#define WANDER_GOAL 255

// Random tiles tried for a wander goal before the tank stays where it is.
#define WANDER_DRAWS 4096

static float direction(float from_x, float from_y, float to_x, float to_y)
{
    float a = atan2f(to_y - from_y, to_x - from_x);
    return a < 0 ? a + (float)TWO_PI : a;
}

static float distance(float x1, float y1, float x2, float y2)
{
    return sqrtf((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
}

static int distance_at(BITMAP *map, int x, int y)
{
    if (x < 0 || y < 0 || x >= map_w || y >= map_h)
        return 0;
    return map->line[y][x];
}

// The tile a ray from (x, y) in direction a stops in.
static void ray_stop_tile(float x, float y, float a, int *tile_x, int *tile_y)
{
    long long rx = (long long)(x * 65536), ry = (long long)(y * 65536);
    trace_ray(&rx, &ry, (long long)(cosf(a) * 65536), (long long)(sinf(a) * 65536));
    *tile_x = (int)(rx >> 21);
    *tile_y = (int)(ry >> 21);
    if (rx < 0)
        *tile_x = -1;
    if (ry < 0)
        *tile_y = -1;
}

static bool sees_listed_turret(const tank *t, int tx, int ty)
{
    for (int e = 0; e < t->black_list_size; e++) {
        const turret *u = &turrets[t->black_list[e].turret];
        if (line_of_sight(tx, ty, {u->x, u->y}))
            return true;
    }
    return false;
}

static bool fit_for_repair(const turret *u)
{
    return u->hp >= 192 && u->progress >= 100;
}

// Picks a random reachable tile as the wander goal; a tank that reaches no
// tile at all (walled in) makes its own tile the goal and so stays put.
static void plan_wander(tank *t, int index, int tx, int ty)
{
    BITMAP *map = t->distance_map;
    int gx = -1, gy = -1;
    // The flood starts at the four neighbours: if none was reached, nothing was.
    bool anything = distance_at(map, tx - 1, ty) || distance_at(map, tx + 1, ty) ||
                    distance_at(map, tx, ty - 1) || distance_at(map, tx, ty + 1);
    for (int n = 0; anything && n < WANDER_DRAWS; n++) {
        int x = rand() % map_w;
        int y = rand() % map_h;
        if (tile_open(x, y) && map->line[y][x]) {
            gx = x;
            gy = y;
            break;
        }
    }
    if (gx < 0) {
        clear_bitmap(map);
        map->line[ty][tx] = WANDER_GOAL;
        return;
    }
    map_grid->line[ty][tx] = t->ground;
    build_distance_map(map, gx, gy, NULL, 0);
    map->line[gy][gx] = WANDER_GOAL;
    map_grid->line[ty][tx] = (unsigned char)index;
}

// Returns false when the tank sets out for repair: travel starts on the next call.
static bool choose_target(tank *t, int index, int tx, int ty)
{
    bool want_repair = (t->strength <= 384 || t->repair_mode) && t->strength < 512;
    // The repair flood from this tile also lists the other turrets, which
    // is the hunting flood's list when no turret is fit for repair.
    black_list_entry hostile[BLACK_LIST_SIZE];
    int hostile_count = -1;
    if (want_repair) {
        set_collect(1, tank_team(t), COLLECT_EQUAL);
        set_collect_other(hostile, BLACK_LIST_SIZE, &hostile_count);
        t->black_list_size = build_distance_map(t->distance_map, tx, ty, t->black_list, BLACK_LIST_SIZE);
        set_collect(0, 0, COLLECT_EQUAL);
        sort_black_list(0, t->black_list_size - 1);
        for (int e = 0; e < t->black_list_size; e++) {
            if (!fit_for_repair(&turrets[t->black_list[e].turret]))
                continue;
            black_list_entry chosen = t->black_list[e];
            t->black_list[e] = t->black_list[0];
            t->black_list[0] = chosen;
            build_distance_map(t->distance_map, chosen.tile_x, chosen.tile_y, NULL, 0);
            t->waypoint_x = tx;
            t->waypoint_y = ty;
            t->ai_state = 2;
            t->repair_mode = 1;
            return false;
        }
    }

    if (hostile_count >= 0) {
        memcpy(t->black_list, hostile, hostile_count * sizeof hostile[0]);
        t->black_list_size = hostile_count;
    } else {
        set_collect(1, tank_team(t), COLLECT_DIFFERS);
        t->black_list_size = build_distance_map(t->distance_map, tx, ty, t->black_list, BLACK_LIST_SIZE);
        set_collect(0, 0, COLLECT_EQUAL);
    }
    sort_black_list(0, t->black_list_size - 1);

    if (t->black_list_size == 0) {
        // The map just built from the tank's tile is the reachability map.
        plan_wander(t, index, tx, ty);
    } else {
        const black_list_entry *e = &t->black_list[0];
        build_distance_map(t->distance_map, e->tile_x, e->tile_y, NULL, 0);
        t->target_hostile = turret_team(&turrets[e->turret]) != TEAM_NEUTRAL;
    }
    t->waypoint_x = tx;
    t->waypoint_y = ty;
    t->ai_state = 2;
    t->repair_mode = 0;
    return true;
}

static int travel(tank *t, int tx, int ty)
{
    BITMAP *map = t->distance_map;
    // Neighbours in the order NW, N, NE, W, E, SW, S, SE.
    static const int nx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static const int ny[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    enum { NW, N, NE, W, E, SW, S, SE };
    int v[8];
    bool p[8];
    for (int k = 0; k < 8; k++) {
        v[k] = distance_at(map, tx + nx[k], ty + ny[k]);
        p[k] = tile_open(tx + nx[k], ty + ny[k]);
    }
    int own = distance_at(map, tx, ty);

    auto greatest = [&](int k) {
        for (int o = 0; o < 8; o++)
            if (o != k && v[k] <= v[o])
                return false;
        return true;
    };
    auto beats = [&](int k, int a, int b, int c) { return v[k] > v[a] && v[k] > v[b] && v[k] > v[c]; };

    int pick = -1;
    if (greatest(NW) && p[W] && p[N])
        pick = NW;
    else if (greatest(NE) && p[E] && p[N])
        pick = NE;
    else if (greatest(SW) && p[W] && p[S])
        pick = SW;
    else if (greatest(SE) && p[E] && p[S])
        pick = SE;
    else if (beats(W, E, N, S))
        pick = W;
    else if (beats(E, W, N, S))
        pick = E;
    else if (beats(N, W, E, S))
        pick = N;
    else if (beats(S, W, E, N))
        pick = S;
    else {
        static const int order[4] = {W, E, N, S};
        for (int k : order)
            if (v[k] > own) {
                pick = k;
                break;
            }
    }
    if (pick >= 0) {
        t->waypoint_x = tx + nx[pick];
        t->waypoint_y = ty + ny[pick];
        if (!p[pick])
            t->ai_state = 1;
    }
    // Nothing around the tank was reached by the plan's flood: its player
    // drove it off the plan, and the waypoint it would keep steering for
    // lies far behind.
    bool off_plan = own == 0;
    for (int k = 0; k < 8; k++)
        off_plan = off_plan && v[k] == 0;
    if (off_plan)
        t->ai_state = 1;
    if (t->ai_state == 1 && t->black_list_size > 0 && abs(t->black_list[0].tile_x - tx) <= 1 &&
        abs(t->black_list[0].tile_y - ty) <= 1)
        t->ai_state = 2;

    int bits = 0;
    float a = direction(t->x, t->y, t->waypoint_x * 32 + 16.0f, t->waypoint_y * 32 + 16.0f);
    int turn = turn_direction(t->hull_angle, a, HULL_TOLERANCE);
    if (turn < 0)
        bits |= CONTROL_HULL_ANTICLOCKWISE;
    else if (turn > 0)
        bits |= CONTROL_HULL_CLOCKWISE;
    float e = fmodf(fabsf(t->hull_angle - a), (float)TWO_PI);
    if (e > (float)PI)
        e = (float)TWO_PI - e;
    if (e < (float)(PI / 4)) {
        bits |= CONTROL_FORWARD;
    } else if (e > (float)(PI / 2) && (fabsf(t->vx) > 0.1f || fabsf(t->vy) > 0.1f)) {
        if (t->speed > 0)
            bits |= CONTROL_REVERSE;
        else if (t->speed < 0)
            bits |= CONTROL_FORWARD;
    }
    if (own == WANDER_GOAL)
        t->ai_state = 1;
    return bits;
}

static int aim_gun(float gun_angle, float a, float tolerance)
{
    int turn = turn_direction(gun_angle, a, tolerance);
    if (turn < 0)
        return CONTROL_GUN_ANTICLOCKWISE;
    if (turn > 0)
        return CONTROL_GUN_CLOCKWISE;
    return 0;
}

static int work_gun(tank *t, const tank *other, int tx, int ty)
{
    if (t->black_list_size == 0) {
        int bits = aim_gun(t->gun_angle, direction(t->x, t->y, other->x, other->y), TURRET_AIM_TOLERANCE);
        if (other->alive && distance(t->x, t->y, other->x, other->y) < ENGAGE_DISTANCE)
            bits |= CONTROL_FIRE;
        return bits;
    }

    const black_list_entry *target = &t->black_list[0];
    const turret *u = &turrets[target->turret];
    float cx = target->tile_x * 32 + 16.0f, cy = target->tile_y * 32 + 16.0f;
    int bits = aim_gun(t->gun_angle, direction(t->x, t->y, cx, cy), TURRET_AIM_TOLERANCE);

    if (!t->repair_mode) {
        float d = distance(t->x, t->y, cx, cy);
        if (d >= ENGAGE_DISTANCE) {
            t->ai_state = 2;
        } else if (turret_team(u) == tank_team(t) ||
                   (d < CAPTURE_APPROACH && turret_team(u) == TEAM_NEUTRAL && u->hp < 128)) {
            t->ai_state = 2;
        } else {
            int rx, ry;
            ray_stop_tile(t->x, t->y, t->gun_angle, &rx, &ry);
            if (rx != target->tile_x || ry != target->tile_y) {
                t->ai_state = 2;
            } else {
                bits |= CONTROL_FIRE;
                if (!t->target_hostile || d >= FIGHT_DISTANCE) {
                    t->ai_state = 2;
                } else {
                    for (int e = 0; e < t->black_list_size; e++) {
                        const turret *w = &turrets[t->black_list[e].turret];
                        if (!line_of_sight(tx, ty, {w->x, w->y}))
                            continue;
                        int turn = turn_direction(t->hull_angle, t->gun_angle, DODGE_TOLERANCE);
                        if (turn < 0)
                            bits |= CONTROL_HULL_ANTICLOCKWISE;
                        else if (turn > 0)
                            bits |= CONTROL_HULL_CLOCKWISE;
                        else
                            bits |= CONTROL_REVERSE;
                        break;
                    }
                    t->ai_state = 3;
                }
            }
        }
        if (turret_team(u) == tank_team(t))
            t->ai_state = 1;
    }

    if (!u->alive || u->x / 32 != target->tile_x || u->y / 32 != target->tile_y)
        t->ai_state = 1;
    else if (t->repair_mode && (u->hp < 138 || t->strength >= 512))
        t->ai_state = 1;
    return bits;
}

static int duel(const tank *t, const tank *other, int tx, int ty, int bits)
{
    if (!other->alive || distance(t->x, t->y, other->x, other->y) >= ENGAGE_DISTANCE)
        return bits;
    if (!t->repair_mode && sees_listed_turret(t, tx, ty))
        return bits;
    float a = direction(t->x, t->y, other->x, other->y);
    int rx, ry;
    ray_stop_tile(t->x, t->y, a, &rx, &ry);
    if (rx != (int)other->x / 32 || ry != (int)other->y / 32)
        return bits;
    bits &= ~(CONTROL_GUN_ANTICLOCKWISE | CONTROL_GUN_CLOCKWISE);
    int aim = aim_gun(t->gun_angle, a, TANK_AIM_TOLERANCE);
    return bits | (aim ? aim : CONTROL_FIRE);
}

// The tile column or row of a coordinate, kept on the map whatever the
// coordinate, so no plan ever indexes a grid outside it.
static int tile_on_map(float v, int tiles)
{
    if (!(v >= 0))
        return 0;
    if (v >= tiles * 32.0f)
        return tiles - 1;
    return (int)v / 32;
}

void drive_by_computer(tank *t)
{
    int index = t == &tanks[0] ? 0 : 1;
    const tank *other = &tanks[1 - index];
    int tx = tile_on_map(t->x, map_w), ty = tile_on_map(t->y, map_h);
    int bits = 0;

    switch (t->ai_state) {
    case 0:
        if (t->distance_map && (t->distance_map->w != map_w || t->distance_map->h != map_h)) {
            destroy_bitmap(t->distance_map);
            t->distance_map = NULL;
        }
        if (!t->distance_map) {
            t->distance_map = create_bitmap_ex(8, map_w, map_h);
            if (!t->distance_map)
                fatal_exit("Damn, not enough memory.\n");
            // Built on the next tick; until then it must not hold whatever
            // the allocator left, since the world digest reads it.
            clear_bitmap(t->distance_map);
        }
        t->black_list_size = 0;
        t->repair_mode = 0;
        t->ai_state = 1;
        break;
    case 1:
        if (choose_target(t, index, tx, ty))
            bits = travel(t, tx, ty);
        break;
    case 2:
        bits = travel(t, tx, ty);
        break;
    default:
        break;
    }

    // A re-plan asked for by travel (its next waypoint became blocked) must
    // survive the gun section, which sets the travel state again in almost
    // every branch; lost, it would keep the tank pushing into a turret that
    // rose on its path.
    bool replan = t->ai_state == 1;
    bits |= work_gun(t, other, tx, ty);
    if (replan)
        t->ai_state = 1;
    bits = duel(t, other, tx, ty, bits);

    if (t->headlight && tick_count % 2 == 1)
        bits |= CONTROL_LIGHT;
    t->control = (uint8_t)bits;
}
