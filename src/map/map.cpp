// Map model: the grid, its size, its things, the passable table and what both builders share.
#include "map/map.h"
#include "system/system.h"

BITMAP *map_grid;
int map_w, map_h;
int map_w_px, map_h_px;
map_thing map_things[MAX_MAP_THINGS];
int map_thing_count, map_turret_count;

// The facts of one code, looked up in the terrain list; a code outside it
// is blocked, costs nothing and gives the common speed.
struct terrain_facts {
    int passable, speed, cost;
};

static constexpr terrain_facts facts_of(int code)
{
#define FACTS_CODE(name, c, passable, r, g, b, speed, cost) \
    if (code == c)                                         \
        return {passable, speed, cost};
#define FACTS_SPAN(name, first, last, passable, speed, cost) \
    if (code >= first && code <= last)                      \
        return {passable, speed, cost};
    TERRAIN_LIST(FACTS_CODE, FACTS_SPAN)
#undef FACTS_CODE
#undef FACTS_SPAN
    return {0, 5, 0};
}

struct terrain_tables {
    unsigned char passable[128];
    unsigned char speed[256];
    unsigned char cost[256];
    constexpr terrain_tables() : passable(), speed(), cost()
    {
        for (int code = 0; code < 256; code++) {
            terrain_facts f = facts_of(code);
            if (code < 128)
                passable[code] = (unsigned char)f.passable;
            speed[code] = (unsigned char)f.speed;
            cost[code] = (unsigned char)f.cost;
        }
    }
};
static constexpr terrain_tables terrain{};

const unsigned char (&passable)[128] = terrain.passable;

int terrain_speed(int code)
{
    return code >= 0 && code < 256 ? terrain.speed[code] : 5;
}

int terrain_cost(int code)
{
    return code >= 0 && code < 256 ? terrain.cost[code] : 0;
}

int thing_start_tank(int kind)
{
#define START_TANK(name, r, g, b, team, tank) \
    if (kind == THING_##name)                 \
        return tank;
    MAP_MARK_LIST(START_TANK)
#undef START_TANK
    return -1;
}

void create_map_grid(int w, int h)
{
    // A map is built once per run; tests build many, so drop the old grid.
    if (map_grid)
        destroy_bitmap(map_grid);

    map_w = w;
    map_h = h;
    map_w_px = w * TILE_SIZE;
    map_h_px = h * TILE_SIZE;
    map_grid = create_bitmap_ex(8, w, h);
    if (!map_grid)
        fatal_exit("Damn, not enough memory.\n");
    clear_bitmap(map_grid);
    map_thing_count = 0;
    map_turret_count = 0;
}

void set_map_start(int tank, int tile_x, int tile_y)
{
    int kind = tank == 0 ? THING_START_RED : THING_START_BLUE;
    for (int i = 0; i < map_thing_count; i++) {
        if (map_things[i].kind == kind) {
            map_things[i].tile_x = tile_x;
            map_things[i].tile_y = tile_y;
            return;
        }
    }
    map_things[map_thing_count++] = {tile_x, tile_y, kind};
}

// The two starts and MAX_MAP_TURRETS turrets fill map_things at most.
bool place_map_turret(int tile_x, int tile_y, int kind)
{
    if (map_turret_count == MAX_MAP_TURRETS)
        return false;
    map_things[map_thing_count++] = {tile_x, tile_y, kind};
    map_turret_count++;
    putpixel(map_grid, tile_x, tile_y, TERRAIN_TURRET);
    return true;
}
