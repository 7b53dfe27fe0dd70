// Navigation: distance maps, the black list of candidate turrets, rays and line of sight.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "game/game_local.h"
#include "map/map.h"

/*
 * A distance map is an 8-bit bitmap of the map's size in tiles.  It is
 * filled by a flood that starts with a budget of 254 beside the origin and
 * pays the entry cost of every open tile it enters (the terrain list's:
 * 2 on the road, 9 in water and its blend cells, 3 otherwise); a cell keeps the highest budget
 * that reached it, so climbing the values leads back to the origin.  While
 * it runs, the flood can collect the turrets it bumps into (blocked turret
 * tiles) into a short list of at most capacity entries, keeping the cheapest
 * ones, and, if asked, a second list of the turrets the other team test
 * keeps; the collect settings are shared state, valid for one build, so
 * building is not reentrant.
 *
 * The flood as written (flood_distance, a recursion that re-enters a tile
 * whenever it arrives with a higher budget) rewrites a reached tile dozens
 * of times on open ground.  Its values are those of a shortest-path search:
 * 254 minus the cheapest sum of entry costs on the way.  So a build that
 * collects nothing fills the map with Dial's algorithm instead, a bucket per
 * budget from 254 down, each tile settled once.  The list of a collecting
 * build depends on the recursion's order of arrivals (the first turrets met
 * are kept, and a full list drops entries by costs that are not yet final),
 * so a collecting build runs the same recursion, write for write, as a loop
 * over an explicit stack, leaving out only arrivals that are sure to be
 * turned away; no way to the same list with fewer rewrites is known.  A
 * repair plan asks for both lists of one flood.  The cheapest cost is 2, so
 * nothing beyond 127 tiles of the origin is ever reached, and the window of
 * 255 x 255 tiles around the origin holds every tile a build can touch.
 * Both forms are tested against flood_distance on many maps.
 *
 * Rays walk in 16.16 fixed point, one tile test whenever the walk enters a
 * new tile; bits 21 and up of a coordinate are its tile number.
 */

#define START_BUDGET 254
#define MIN_ENTRY_COST 2
// Tiles reachable from the origin lie within this many steps of it.
#define WINDOW_REACH (START_BUDGET / MIN_ENTRY_COST)
#define WINDOW_SIDE (2 * WINDOW_REACH + 1)
#define WINDOW_CELLS (WINDOW_SIDE * WINDOW_SIDE)
// In the cost window: 0 for a blocked tile or one off the map.
#define TURRET_TILE 255
// Every settled tile queues each neighbour at most once.
#define QUEUE_ENTRIES (4 * (2 * WINDOW_REACH * WINDOW_REACH + 2 * WINDOW_REACH + 1) + 4)

static BITMAP *flood_map;
static int collect_on;
static int collect_reference;
static int collect_mode;
static black_list_entry *list;
static int list_count;
// The second list: the turrets the other mode keeps, from the same flood.
static black_list_entry *other_list;
static int other_capacity;
static int *other_count;

// The window of the current build: its top-left tile on the map, the entry
// cost of every tile (0: blocked or off the map), and its gate: the budget
// written into the tile, which an arrival must exceed to pass.
static int window_x, window_y;
static unsigned char window_cost[WINDOW_CELLS];
static unsigned char window_gate[WINDOW_CELLS];

// The bucket queue of the fast fill: a list of queued tiles per budget.
static int bucket_head[START_BUDGET + 1];
static int queue_next[QUEUE_ENTRIES];
static unsigned short queue_cell[QUEUE_ENTRIES];

void set_collect(int on, int reference_team, int mode)
{
    collect_on = on;
    collect_reference = reference_team;
    collect_mode = mode;
    if (!on)
        set_collect_other(nullptr, 0, nullptr);
}

void set_collect_other(black_list_entry *entries, int capacity, int *count)
{
    other_list = entries && count ? entries : nullptr;
    other_capacity = other_list ? capacity : 0;
    other_count = other_list ? count : nullptr;
}

// Entry cost by terrain code; 0 for a blocked code.  None is below
// MIN_ENTRY_COST, which bounds the window.  In the window a turret's code
// reads TURRET_TILE.
static unsigned char entry_cost[256];
static unsigned char window_cost_of[256];

static void make_entry_costs()
{
    for (int code = 0; code < 256; code++) {
        entry_cost[code] = terrain_open(code) ? (unsigned char)terrain_cost(code) : 0;
        window_cost_of[code] = code == TERRAIN_TURRET ? TURRET_TILE : entry_cost[code];
    }
}

// A list being collected: its entries, count and capacity, and the entry
// that holds each turret (-1 for none), so that an arrival at a listed
// turret finds its entry at once.
struct collecting_list {
    black_list_entry *entries;
    int *count;
    int capacity;
    short slot[MAX_TURRETS];
};

static collecting_list main_list, second_list;

static void start_list(collecting_list *l, black_list_entry *entries, int *count, int capacity)
{
    l->entries = entries;
    l->count = count;
    l->capacity = entries ? capacity : 0;
    if (count)
        *count = 0;
    memset(l->slot, -1, sizeof l->slot);
}

// One arrival at turret i, at cost q.
static void list_turret(collecting_list *l, int i, int x, int y, int q)
{
    black_list_entry *entries = l->entries;
    int &n = *l->count;
    int e = l->slot[i];
    if (e >= 0) {
        if (q < entries[e].cost)
            entries[e].cost = q;
        return;
    }
    if (n < l->capacity) {
        l->slot[i] = (short)n;
        entries[n++] = {i, x, y, q};
        return;
    }
    int worst = -1;
    for (int k = 0; k < n; k++)
        if (worst < 0 || entries[k].cost > entries[worst].cost)
            worst = k;
    if (worst >= 0 && q < entries[worst].cost) {
        l->slot[entries[worst].turret] = -1;
        l->slot[i] = (short)worst;
        entries[worst] = {i, x, y, q};
    }
}

static void collect_turret(int x, int y, int budget)
{
    int i = ((unsigned short *)turret_index_grid->line[y])[x] - 1;
    if (i < 0 || i >= MAX_TURRETS)
        return;
    bool same = turret_team(&turrets[i]) == collect_reference;
    bool wanted = collect_mode == COLLECT_DIFFERS ? !same : same;
    if (wanted && list)
        list_turret(&main_list, i, x, y, 256 - budget);
    else if (!wanted && other_list)
        list_turret(&second_list, i, x, y, 256 - budget);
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

static void start_build(BITMAP *map, black_list_entry *entries, int capacity)
{
    if (!entry_cost[TERRAIN_GREEN])
        make_entry_costs();
    flood_map = map;
    list = entries;
    list_count = 0;
    start_list(&main_list, entries, &list_count, capacity);
    start_list(&second_list, other_list, other_count, other_capacity);
    clear_bitmap(map);
}

int build_distance_map_plain(BITMAP *map, int tile_x, int tile_y, black_list_entry *entries, int capacity)
{
    start_build(map, entries, capacity);
    flood_distance(tile_x - 1, tile_y, START_BUDGET);
    flood_distance(tile_x + 1, tile_y, START_BUDGET);
    flood_distance(tile_x, tile_y - 1, START_BUDGET);
    flood_distance(tile_x, tile_y + 1, START_BUDGET);
    return list_count;
}

// Fills the window around the origin from the map; returns the window
// index of the origin.
static int load_window(int tile_x, int tile_y)
{
    window_x = tile_x - WINDOW_REACH;
    window_y = tile_y - WINDOW_REACH;
    memset(window_cost, 0, sizeof window_cost);
    memset(window_gate, 0, sizeof window_gate);
    int x0 = window_x < 0 ? 0 : window_x, y0 = window_y < 0 ? 0 : window_y;
    int x1 = window_x + WINDOW_SIDE > map_w ? map_w : window_x + WINDOW_SIDE;
    int y1 = window_y + WINDOW_SIDE > map_h ? map_h : window_y + WINDOW_SIDE;
    for (int y = y0; y < y1; y++) {
        const unsigned char *codes = map_grid->line[y];
        unsigned char *cost = window_cost + (y - window_y) * WINDOW_SIDE - window_x;
        for (int x = x0; x < x1; x++)
            cost[x] = window_cost_of[codes[x]];
    }
    return WINDOW_REACH * WINDOW_SIDE + WINDOW_REACH;
}

// Copies the budgets of the window's tiles on the map into the distance map.
static void store_window()
{
    int x0 = window_x < 0 ? 0 : window_x, y0 = window_y < 0 ? 0 : window_y;
    int x1 = window_x + WINDOW_SIDE > map_w ? map_w : window_x + WINDOW_SIDE;
    int y1 = window_y + WINDOW_SIDE > map_h ? map_h : window_y + WINDOW_SIDE;
    for (int y = y0; y < y1; y++)
        memcpy(flood_map->line[y] + x0, window_gate + (y - window_y) * WINDOW_SIDE + (x0 - window_x), x1 - x0);
}

static void collect_in_window(int cell, int budget)
{
    collect_turret(window_x + cell % WINDOW_SIDE, window_y + cell / WINDOW_SIDE, budget);
}

/*
 * The recursion of flood_distance on the window, arrival for arrival.  A
 * frame is a tile that was written, the budget it hands on and the
 * neighbours still to try, in the recursion's order: west, east, north,
 * then south in the frame's place, as the recursion's loop does.  The
 * neighbour the budget came from holds more than the frame hands on, so the
 * arrival there is always turned away and is left out; nor is a frame
 * opened for a tile that hands on nothing, whose arrivals would all be
 * turned away.  Each nested call has a smaller budget than its caller, so
 * at most 127 frames are open; the current one is kept apart from the stack.
 */
enum { WEST, EAST, NORTH, SOUTH, DONE };

// The neighbours to try, three bits each, first in the low bits, by the
// side the budget came from (none, west, east, north, south).
#define TRY(a, b, c, d) ((a) | (b) << 3 | (c) << 6 | (d) << 9 | DONE << 12)
static const unsigned int tries_from[5] = {TRY(WEST, EAST, NORTH, SOUTH), TRY(EAST, NORTH, SOUTH, DONE),
                                           TRY(WEST, NORTH, SOUTH, DONE), TRY(WEST, EAST, SOUTH, DONE),
                                           TRY(WEST, EAST, NORTH, DONE)};

struct flood_frame {
    int cell;
    int budget;
    unsigned int tries;
};

static flood_frame flood_stack[WINDOW_REACH + 1];

// Floods from one neighbour of the origin with the full budget.
static void flood_from(int seed)
{
    static const int step[4] = {-1, 1, -WINDOW_SIDE, WINDOW_SIDE};
    // The side a neighbour's budget comes from, as an index of tries_from.
    static const int came_from[4] = {1 + EAST, 1 + WEST, 1 + SOUTH, 1 + NORTH};
    int depth = 0;
    flood_frame f;
    // One arrival: true when it wrote the tile and it hands on a budget;
    // f is then its frame.
    auto arrive = [&](int cell, int budget, int side) {
        if (window_gate[cell] >= budget)
            return false;
        int cost = window_cost[cell];
        // Blocked (0) or a turret: turned away, the turret listed.
        if ((unsigned int)(cost - 1) >= TURRET_TILE - 1) {
            if (cost == TURRET_TILE)
                collect_in_window(cell, budget);
            return false;
        }
        window_gate[cell] = (unsigned char)budget;
        if (budget <= cost)
            return false;
        f = {cell, budget - cost, tries_from[side]};
        return true;
    };
    if (!arrive(seed, START_BUDGET, 0))
        return;
    for (;;) {
        int k = f.tries & 7;
        f.tries >>= 3;
        if (k < SOUTH) {
            flood_frame parent = f;
            if (arrive(parent.cell + step[k], parent.budget, came_from[k]))
                flood_stack[depth++] = parent;
            else
                f = parent;
            continue;
        }
        // South is the recursion's loop: its frame takes this one's place.
        if (k == SOUTH && arrive(f.cell + WINDOW_SIDE, f.budget, came_from[SOUTH]))
            continue;
        if (depth == 0)
            return;
        f = flood_stack[--depth];
    }
}

// Dial's algorithm: tiles settle in order of falling budget; a budget is
// final when its bucket is reached, and stale queue entries are skipped.
static void fill_fast(int origin)
{
    for (int b = 0; b <= START_BUDGET; b++)
        bucket_head[b] = -1;
    int used = 0;
    auto offer = [&](int cell, int budget) {
        if (window_gate[cell] >= budget || (unsigned int)(window_cost[cell] - 1) >= TURRET_TILE - 1)
            return;
        window_gate[cell] = (unsigned char)budget;
        queue_cell[used] = (unsigned short)cell;
        queue_next[used] = bucket_head[budget];
        bucket_head[budget] = used++;
    };
    offer(origin - 1, START_BUDGET);
    offer(origin + 1, START_BUDGET);
    offer(origin - WINDOW_SIDE, START_BUDGET);
    offer(origin + WINDOW_SIDE, START_BUDGET);
    for (int b = START_BUDGET; b > 0; b--) {
        for (int e = bucket_head[b]; e >= 0; e = queue_next[e]) {
            int cell = queue_cell[e];
            int next = b - window_cost[cell];
            if (window_gate[cell] != b || next <= 0)
                continue;
            offer(cell - 1, next);
            offer(cell + 1, next);
            offer(cell - WINDOW_SIDE, next);
            offer(cell + WINDOW_SIDE, next);
        }
    }
}

int build_distance_map(BITMAP *map, int tile_x, int tile_y, black_list_entry *entries, int capacity)
{
    start_build(map, entries, capacity);
    int origin = load_window(tile_x, tile_y);
    if (collect_on && (list || other_list)) {
        // The origin itself is not written, but may be reached from its
        // neighbours like any tile: no side of a seed is left out.
        flood_from(origin - 1);
        flood_from(origin + 1);
        flood_from(origin - WINDOW_SIDE);
        flood_from(origin + WINDOW_SIDE);
    } else {
        fill_fast(origin);
    }
    store_window();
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
            if (tx >= map_w || ty >= map_h || !terrain_open(map_grid->line[ty][tx]))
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
