// Map model: the grid, its size, the passable table and what both builders share.
#include "map/map.h"
#include "game/game.h"
#include "system/system.h"

BITMAP *map_grid;
int map_w, map_h;
int map_w_px, map_h_px;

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

void clear_turret_slots()
{
    for (int i = 0; i < MAX_TURRETS; i++)
        turrets[i].alive = 0;
}

void create_map_grids(int w, int h)
{
    // A map is built once per run; tests build many, so drop the old grids.
    if (map_grid)
        destroy_bitmap(map_grid);
    if (turret_index_grid)
        destroy_bitmap(turret_index_grid);

    map_w = w;
    map_h = h;
    map_w_px = w * TILE_SIZE;
    map_h_px = h * TILE_SIZE;
    map_grid = create_bitmap_ex(8, w, h);
    turret_index_grid = map_grid ? create_bitmap_ex(16, w, h) : nullptr;
    if (!map_grid || !turret_index_grid)
        fatal_exit("Damn, not enough memory.\n");
    clear_bitmap(map_grid);
    clear_bitmap(turret_index_grid);
}

void place_map_turret(int slot, int tile_x, int tile_y, int team)
{
    turret *t = &turrets[slot];
    t->x = tile_x * TILE_SIZE + TILE_SIZE / 2;
    t->y = tile_y * TILE_SIZE + TILE_SIZE / 2;
    turret_set_side(t, team);
    t->alive = 255;
    putpixel(map_grid, tile_x, tile_y, TERRAIN_TURRET);
    putpixel(turret_index_grid, tile_x, tile_y, slot + 1);
}
