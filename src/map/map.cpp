// Map model: the grid, its size, its things, the passable table and what both builders share.
#include "map/map_local.h"
#include "system/system.h"

BITMAP *map_grid;
int map_w, map_h;
int map_w_px, map_h_px;
map_thing map_things[MAX_MAP_THINGS];
int map_thing_count, map_turret_count;

// The facts of one code, looked up in the terrain list; a code outside it
// is blocked, costs nothing, gives the common speed and nothing happens to it.
struct terrain_facts {
    int passable, speed, cost, scar, burn, splash, blocks_light;
};

static constexpr terrain_facts facts_of(int code)
{
#define FACTS_CODE(name, c, passable, r, g, b, speed, cost, scar, burn, splash, blocks_light) \
    if (code == c)                                                                           \
        return {passable, speed, cost, TERRAIN_##scar, TERRAIN_##burn, splash, blocks_light};
#define FACTS_SPAN(name, first, last, passable, speed, cost, scar, burn, splash, blocks_light) \
    if (code >= first && code <= last)                                                        \
        return {passable, speed, cost, TERRAIN_##scar, TERRAIN_##burn, splash, blocks_light};
    TERRAIN_LIST(FACTS_CODE, FACTS_SPAN)
#undef FACTS_CODE
#undef FACTS_SPAN
    return {0, 5, 0, TERRAIN_SAME, TERRAIN_SAME, 0, 0};
}

// Every column by code; scar and burn hold the code that results (the code
// itself for SAME and FIREPROOF).
struct terrain_tables {
    unsigned char passable[128];
    unsigned char speed[256];
    unsigned char cost[256];
    unsigned char scar[256];
    unsigned char burn[256];
    unsigned char fireproof[256];
    unsigned char splash[256];
    unsigned char blocks_light[256];
    constexpr terrain_tables()
        : passable(), speed(), cost(), scar(), burn(), fireproof(), splash(), blocks_light()
    {
        for (int code = 0; code < 256; code++) {
            terrain_facts f = facts_of(code);
            if (code < 128)
                passable[code] = (unsigned char)f.passable;
            speed[code] = (unsigned char)f.speed;
            cost[code] = (unsigned char)f.cost;
            scar[code] = (unsigned char)(f.scar >= 0 ? f.scar : code);
            burn[code] = (unsigned char)(f.burn >= 0 ? f.burn : code);
            fireproof[code] = f.burn == TERRAIN_FIREPROOF;
            splash[code] = (unsigned char)f.splash;
            blocks_light[code] = (unsigned char)f.blocks_light;
        }
    }
};
static constexpr terrain_tables terrain{};

const unsigned char (&passable)[128] = terrain.passable;

static bool listed(int code)
{
    return code >= 0 && code < 256;
}

int terrain_speed(int code)
{
    return listed(code) ? terrain.speed[code] : 5;
}

int terrain_cost(int code)
{
    return listed(code) ? terrain.cost[code] : 0;
}

int terrain_scarred(int code)
{
    return listed(code) ? terrain.scar[code] : code;
}

int terrain_burnt(int code)
{
    return listed(code) ? terrain.burn[code] : code;
}

bool terrain_fireproof(int code)
{
    return listed(code) && terrain.fireproof[code];
}

bool terrain_splashes(int code)
{
    return listed(code) && terrain.splash[code];
}

bool terrain_blocks_light(int code)
{
    return listed(code) && terrain.blocks_light[code];
}

int thing_start_tank(int kind)
{
#define START_TANK(name, team, tank) \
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
