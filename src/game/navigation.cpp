// Navigation: distance maps, the black list of candidate turrets, rays and line of sight.
#include <math.h>
#include <stdlib.h>

#include "game/game.h"
#include "map/map.h"

/*
 * A distance map is an 8-bit bitmap of the map's size in tiles.  It is
 * filled by a flood that starts with a budget of 254 beside the origin and
 * pays the entry cost of every open tile it enters (2 for code 18, 9 for
 * water and its blend cells, 3 otherwise); a cell keeps the highest budget
 * that reached it, so climbing the values leads back to the origin.  The
 * flood re-enters a tile only with a strictly higher budget and every nested
 * call has a smaller budget than its caller, so the recursion is never
 * deeper than 254 / 2 calls.  While it runs, the flood can collect the
 * turrets it bumps into (blocked turret tiles) into a short list of at most
 * capacity entries, keeping the cheapest ones; the collect settings are
 * shared state, valid for one build, so building is not reentrant.
 *
 * Rays walk in 16.16 fixed point, one tile test whenever the walk enters a
 * new tile; bits 21 and up of a coordinate are its tile number.
 */

static BITMAP *flood_map;
static int collect_on;
static int collect_reference;
static int collect_mode;
static black_list_entry *list;
static int list_capacity;
static int list_count;

void set_collect(int on, int reference_colour, int mode)
{
    collect_on = on;
    collect_reference = reference_colour;
    collect_mode = mode;
}

static inline bool open_code(int code)
{
    return code < 128 && passable[code];
}

// Entry cost by terrain code; 0 for a blocked code.
static unsigned char entry_cost[256];

static void make_entry_costs()
{
    for (int code = 0; code < 256; code++) {
        if (!open_code(code))
            entry_cost[code] = 0;
        else if (code == 18)
            entry_cost[code] = 2;
        else if (code == TERRAIN_BLEND_BLUE || code == TERRAIN_WATER)
            entry_cost[code] = 9;
        else
            entry_cost[code] = 3;
    }
}

static void collect_turret(int x, int y, int budget)
{
    int i = ((unsigned short *)turret_index_grid->line[y])[x] - 1;
    if (i < 0 || !list)
        return;
    bool same = turrets[i].colour == collect_reference;
    if (collect_mode == COLLECT_DIFFERS ? same : !same)
        return;

    int q = 256 - budget;
    for (int e = 0; e < list_count; e++) {
        if (list[e].turret == i) {
            if (q < list[e].cost)
                list[e].cost = q;
            return;
        }
    }
    if (list_count < list_capacity) {
        list[list_count++] = {i, x, y, q};
        return;
    }
    int worst = -1;
    for (int e = 0; e < list_count; e++)
        if (worst < 0 || list[e].cost > list[worst].cost)
            worst = e;
    if (worst >= 0 && q < list[worst].cost)
        list[worst] = {i, x, y, q};
}

// Blocked cells are never written and hold 0, so testing the cell before
// the terrain only saves work on the many visits that arrive too late.
void flood_distance(int x, int y, int budget)
{
    while (budget > 0) {
        if (x < 0 || y < 0 || x >= map_w || y >= map_h)
            return;
        unsigned char *cell = &flood_map->line[y][x];
        if (*cell >= budget)
            return;
        int code = map_grid->line[y][x];
        int cost = entry_cost[code];
        if (!cost) {
            if (collect_on && code == TERRAIN_TURRET)
                collect_turret(x, y, budget);
            return;
        }
        *cell = (unsigned char)budget;
        budget -= cost;
        flood_distance(x - 1, y, budget);
        flood_distance(x + 1, y, budget);
        flood_distance(x, y - 1, budget);
        y++;
    }
}

int build_distance_map(BITMAP *map, int tile_x, int tile_y, black_list_entry *entries, int capacity)
{
    if (!entry_cost[TERRAIN_GREEN])
        make_entry_costs();
    flood_map = map;
    list = entries;
    list_capacity = entries ? capacity : 0;
    list_count = 0;
    clear_bitmap(map);
    flood_distance(tile_x - 1, tile_y, 254);
    flood_distance(tile_x + 1, tile_y, 254);
    flood_distance(tile_x, tile_y - 1, 254);
    flood_distance(tile_x, tile_y + 1, 254);
    return list_count;
}

static void swap_entries(int a, int b)
{
    black_list_entry e = list[a];
    list[a] = list[b];
    list[b] = e;
}

// A quicksort with the last entry as pivot; the order it leaves equal costs
// in decides which of several equally near turrets the driver picks.
void sort_black_list(int lo, int hi)
{
    if (!list)
        return;
    while (lo < hi) {
        if (hi == lo + 1) {
            if (list[lo].cost > list[hi].cost)
                swap_entries(lo, hi);
            return;
        }
        int p = list[hi].cost;
        int i = lo, j = hi;
        for (;;) {
            while (i < j && list[i].cost <= p)
                i++;
            if (i >= j)
                break;
            while (j > i && list[j].cost >= p)
                j--;
            if (j <= i)
                break;
            swap_entries(i, j);
        }
        swap_entries(i, hi);
        sort_black_list(lo, i - 1);
        lo = i + 1;
    }
}

void trace_ray(long long *px, long long *py, long long step_x, long long step_y)
{
    // 64 bits: a 32-bit 16.16 position wraps at 32,768 pixels, inside a
    // map of 1,024 tiles.
    long long x = *px, y = *py;
    // A ray without a step would never leave its tile.
    if (step_x == 0 && step_y == 0)
        return;
    long long last_x = x >> 21, last_y = y >> 21;
    for (;;) {
        if (x < 0 || y < 0)
            break;
        long long tx = x >> 21, ty = y >> 21;
        if (tx != last_x || ty != last_y) {
            if (tx >= map_w || ty >= map_h || !open_code(map_grid->line[ty][tx]))
                break;
            last_x = tx;
            last_y = ty;
        }
        x += step_x;
        y += step_y;
    }
    *px = x;
    *py = y;
}

int line_of_sight(int tile_x, int tile_y, point32 point)
{
    long dcx = point.x - (tile_x * 32 + 16), dcy = point.y - (tile_y * 32 + 16);
    if (dcx * dcx + dcy * dcy >= 268L * 268L)
        return 0;

    long long sx = (tile_x * 32 + 15) * 65536LL, sy = (tile_y * 32 + 15) * 65536LL;
    long long px = point.x * 65536LL, py = point.y * 65536LL;
    long long dx = px - sx, dy = py - sy;
    long long step_x, step_y;
    if (llabs(dx) >= llabs(dy)) {
        step_x = dx < 0 ? -65536 : 65536;
        step_y = dy / ((llabs(dx) >> 16) + 1);
    } else {
        step_y = dy < 0 ? -65536 : 65536;
        step_x = dx / ((llabs(dy) >> 16) + 1);
    }
    trace_ray(&sx, &sy, step_x, step_y);
    return (sx >> 21) == (px >> 21) && (sy >> 21) == (py >> 21);
}
