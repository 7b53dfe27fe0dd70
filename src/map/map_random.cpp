// Random map generator: painter, tanks and guards, walls, obstacles, turrets by distance.
#include "map/map_local.h"
#include "system/system.h"

#include <cmath>
#include <cstdlib>

/*
 * A square map in six stages, each drawing from rand() in a fixed order:
 *   1. a randomised flood fill from one green cell paints green ground,
 *      yellow ground and water: every pushed cell keeps its parent's code
 *      unless a draw under the "random_variety" mask starts a new one; then
 *      the fix-up pass gives the ground its corner blends;
 *   2. both tanks get a 5x5 square of open, dry ground, drawn again and
 *      again while the required separation (2047 pixels at first) drops by
 *      one per try; four guard turrets of the tank's side stand at the
 *      corners of each square;
 *   3. walls grow from random heads as corridors: a head only advances when
 *      the line five tiles ahead is open across its nine-tile width, and a
 *      branch shorter than 16 tiles is undone;
 *   4. single obstacles are scattered on green ground, never touching;
 *   5. turrets are scattered, owned by the nearer tank within 512 pixels,
 *      neutral beyond 725 of both, and not placed in the band between.
 * Limits: sizes below 10 are raised to 10 and above 1024 lowered to 1024;
 * the variety is kept within 0..31.  A terrain without room for both tanks
 * is painted anew a few times before the program gives up with a message.
 */

#define MAX_BRANCHES 256
#define TERRAIN_ATTEMPTS 20

enum { DIR_LEFT, DIR_UP, DIR_RIGHT, DIR_DOWN };

struct paint_node {
    int x, y, code;
    paint_node *next;
};

struct wall_branch {
    int x, y, dir;
};

static unsigned int variety_mask;
static int start_tile_x[2], start_tile_y[2];

static void push_node(paint_node **top, int x, int y, int code)
{
    paint_node *n = (paint_node *)malloc(sizeof *n);
    if (!n)
        fatal_exit("Damn, not enough memory.\n");
    n->x = x;
    n->y = y;
    n->code = code;
    n->next = *top;
    *top = n;
}

// Stage 1: every cell taken from the stack pushes each unpainted neighbour,
// in random order and each with its own code; the last taking of a cell
// decides its code.
static void paint_terrain()
{
    static const int dx[4] = {-1, 1, 0, 0}; // left, right, up, down
    static const int dy[4] = {0, 0, -1, 1};

    clear_bitmap(map_grid);
    paint_node *top = nullptr;
    int y0 = rand() % map_h;
    int x0 = rand() % map_w;
    push_node(&top, x0, y0, TERRAIN_GREEN);

    while (top) {
        paint_node *n = top;
        top = n->next;
        int x = n->x, y = n->y, code = n->code;
        free(n);

        bool filled[4];
        int open = 0;
        for (int d = 0; d < 4; d++) {
            filled[d] = getpixel(map_grid, x + dx[d], y + dy[d]) != 0;
            open += !filled[d];
        }
        map_grid->line[y][x] = code;

        for (; open > 0; open--) {
            unsigned int r = (unsigned int)rand() & variety_mask;
            int t = r <= 1 ? TERRAIN_GREEN : r <= 3 ? TERRAIN_YELLOW : r == 4 ? TERRAIN_WATER : code;
            int d = rand() & 3;
            while (filled[d])
                d = (d + 1) & 3;
            filled[d] = true;
            push_node(&top, x + dx[d], y + dy[d], t);
        }
    }
    fixup_map_ex(map_grid);
}

static bool square_open_and_dry(int x0, int y0)
{
    for (int y = y0; y < y0 + 5; y++) {
        for (int x = x0; x < x0 + 5; x++) {
            int c = map_grid->line[y][x];
            if (!terrain_open(c) || c == TERRAIN_WATER)
                return false;
        }
    }
    return true;
}

// Draws 5x5 squares until one is open and dry; false when the bound of
// draws runs out (a terrain may have no such square at all).
static bool find_start_square(int *tx, int *ty)
{
    long bound = 64L * (map_w - 4) * (map_h - 4);
    if (bound < 100000)
        bound = 100000;
    for (long i = 0; i < bound; i++) {
        int x0 = rand() % (map_w - 4);
        int y0 = rand() % (map_h - 4);
        if (square_open_and_dry(x0, y0)) {
            *tx = x0 + 2;
            *ty = y0 + 2;
            return true;
        }
    }
    return false;
}

// The centre of a tank's start tile in pixels.
static float start_x(int tank)
{
    return (float)(start_tile_x[tank] * TILE_SIZE + TILE_SIZE / 2);
}

static float start_y(int tank)
{
    return (float)(start_tile_y[tank] * TILE_SIZE + TILE_SIZE / 2);
}

int place_random_tanks()
{
    for (int limit = 2047;; limit--) {
        for (int i = 0; i < 2; i++) {
            if (!find_start_square(&start_tile_x[i], &start_tile_y[i]))
                return 0;
        }
        // Squares within four tiles of each other in both directions would
        // share guard tiles or put a guard on the other tank's start tile.
        bool overlap = abs(start_tile_x[0] - start_tile_x[1]) <= 4 &&
                       abs(start_tile_y[0] - start_tile_y[1]) <= 4;
        float d = hypotf(start_x(1) - start_x(0), start_y(1) - start_y(0));
        if (!overlap && d >= limit) {
            for (int i = 0; i < 2; i++)
                set_map_start(i, start_tile_x[i], start_tile_y[i]);
            return 1;
        }
        if (overlap && limit <= 0)
            return 0;
    }
}

static void place_guards()
{
    static const int corner[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    for (int i = 0; i < 2; i++) {
        for (int c = 0; c < 4; c++)
            place_map_turret(start_tile_x[i] + corner[c][0], start_tile_y[i] + corner[c][1],
                             i == 0 ? THING_TURRET_RED : THING_TURRET_BLUE);
    }
}

static bool area_passable(int x1, int y1, int x2, int y2)
{
    for (int y = y1; y <= y2; y++) {
        for (int x = x1; x <= x2; x++) {
            if (!terrain_open(map_grid->line[y][x]))
                return false;
        }
    }
    return true;
}

// A turn takes one draw: a horizontal heading becomes up (odd) or down,
// a vertical one left (odd) or right.
static int turn(int dir)
{
    int odd = rand() & 1;
    if (dir == DIR_LEFT || dir == DIR_RIGHT)
        return odd ? DIR_UP : DIR_DOWN;
    return odd ? DIR_LEFT : DIR_RIGHT;
}

// The head advances only when the line five tiles ahead is open across the
// head's nine-tile width, which keeps four free tiles before any obstacle.
static bool can_advance(const wall_branch *b)
{
    switch (b->dir) {
    case DIR_LEFT:
        return b->x > 4 && area_passable(b->x - 5, b->y - 4, b->x - 5, b->y + 4);
    case DIR_UP:
        return b->y > 4 && area_passable(b->x - 4, b->y - 5, b->x + 4, b->y - 5);
    case DIR_RIGHT:
        return b->x < map_w - 5 && area_passable(b->x + 5, b->y - 4, b->x + 5, b->y + 4);
    default:
        return b->y < map_h - 5 && area_passable(b->x - 4, b->y + 5, b->x + 4, b->y + 5);
    }
}

static void build_walls(int tries)
{
    static const int dx[4] = {-1, 0, 1, 0}; // left, up, right, down
    static const int dy[4] = {0, -1, 0, 1};
    wall_branch stack[MAX_BRANCHES];
    int depth = 0;

    BITMAP *scratch = create_bitmap_ex(8, map_w, map_h);
    if (!scratch)
        fatal_exit("Damn, not enough memory.\n");

    for (int i = 0; i < tries; i++) {
        int x = rand() % (map_w - 9) + 4;
        int y = rand() % (map_h - 9) + 4;
        if (!area_passable(x - 4, y - 4, x + 4, y + 4))
            continue;
        stack[depth++] = {x, y, rand() & 3};

        while (depth > 0) {
            blit(map_grid, scratch, 0, 0, 0, 0, map_w, map_h);
            wall_branch head = stack[--depth];
            bool turned = false;
            int painted = 0;
            for (;;) {
                if (!turned && (rand() & 15) == 0) {
                    head.dir = turn(head.dir);
                    turned = true;
                }
                if ((rand() & 15) == 0 && depth < MAX_BRANCHES)
                    stack[depth++] = {head.x, head.y, turn(head.dir)};
                if (can_advance(&head)) {
                    head.x += dx[head.dir];
                    head.y += dy[head.dir];
                    map_grid->line[head.y][head.x] = TERRAIN_WALL;
                    turned = false;
                    painted++;
                    continue;
                }
                if (!turned) {
                    head.dir = turn(head.dir);
                    turned = true;
                    continue;
                }
                if (painted < 16)
                    blit(scratch, map_grid, 0, 0, 0, 0, map_w, map_h);
                break;
            }
        }
    }
    destroy_bitmap(scratch);
}

static bool is_start_tile(int x, int y)
{
    return (x == start_tile_x[0] && y == start_tile_y[0]) ||
           (x == start_tile_x[1] && y == start_tile_y[1]);
}

// Stage 4.  The start tiles are left alone so that no tank starts or
// respawns inside an obstacle.
static void scatter_obstacles(int tries)
{
    for (int i = 0; i < tries; i++) {
        int x = rand() % map_w;
        int y = rand() % map_h;
        if (map_grid->line[y][x] != TERRAIN_GREEN || is_start_tile(x, y))
            continue;
        bool lonely = true;
        for (int dy = -1; dy <= 1; dy++) {
            for (int dx = -1; dx <= 1; dx++) {
                if ((dx || dy) && getpixel(map_grid, x + dx, y + dy) == TERRAIN_OBSTACLE)
                    lonely = false;
            }
        }
        if (lonely)
            map_grid->line[y][x] = TERRAIN_OBSTACLE;
    }
}

// No turret stands in the band 512 < distance <= 725 of either tank.
int turret_kind_by_distance(int b, int e)
{
    if ((b > 512 && b <= 725) || (e > 512 && e <= 725))
        return -1;
    if (b > 725)
        return e > 725 ? THING_TURRET_NEUTRAL : THING_TURRET_BLUE;
    if (e > 725)
        return THING_TURRET_RED;
    // Both within 512: the nearer tank is the likelier owner.  At exactly
    // 512 from both the range of the draw is empty and blue takes it.
    if (b + e >= 1024)
        return THING_TURRET_BLUE;
    return rand() % (1024 - e - b) < 512 - b ? THING_TURRET_RED : THING_TURRET_BLUE;
}

static void scatter_turrets(int tries)
{
    for (int i = 0; i < tries && map_turret_count < MAX_MAP_TURRETS; i++) {
        int x = rand() % map_w;
        int y = rand() % map_h;
        int c = map_grid->line[y][x];
        if (!terrain_open(c) || c == TERRAIN_WATER || is_start_tile(x, y))
            continue;
        float cx = x * TILE_SIZE + TILE_SIZE / 2, cy = y * TILE_SIZE + TILE_SIZE / 2;
        int b = (int)hypotf(cx - start_x(0), cy - start_y(0));
        int e = (int)hypotf(cx - start_x(1), cy - start_y(1));
        int kind = turret_kind_by_distance(b, e);
        if (kind < 0)
            continue;
        place_map_turret(x, y, kind);
    }
}

void generate_map_of(int n, int k)
{
    variety_mask = (1u << k) - 1;

    create_map_grid(n, n);

    for (int attempt = 0;; attempt++) {
        if (attempt == TERRAIN_ATTEMPTS)
            fatal_exit("Could not find room for both tanks on a %dx%d random map; try a larger "
                       "randommapsize.\n", n, n);
        paint_terrain();
        if (place_random_tanks())
            break;
    }
    place_guards();

    int tries = (int)sqrt((double)map_w * map_h) + 1;
    build_walls(tries);
    scatter_obstacles(tries);
    scatter_turrets(tries);
}
