// Benchmark world: the set-up the benchmark cases share.
#include "bench_world.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <allegro.h>

#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"

void bench_start_allegro()
{
    // Allegro is installed only while no system driver exists, so every benchmark may call this;
    // later calls only set the colour depth again.
    if (!system_driver)
        install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(16);
}

void bench_new_map(int tiles)
{
    // Earlier grids are destroyed before new ones replace them, so repeated set-ups don't pile up
    // bitmaps.
    if (map_grid)
        destroy_bitmap(map_grid);
    if (light_map)
        destroy_bitmap(light_map);
    map_w = map_h = tiles;
    // Tiles and pixels stay in step: for example, 64 tiles gives 64 * TILE_SIZE pixels per side.
    map_w_px = map_h_px = tiles * TILE_SIZE;
    map_grid = create_bitmap_ex(8, tiles, tiles);
    light_map = create_bitmap_ex(24, tiles, tiles);
}

void bench_clear_pools()
{
    memset(turrets, 0, sizeof turrets);
    turret_count = 0;
    memset(shells, 0, sizeof shells);
    memset(explosions, 0, sizeof explosions);
    memset(smoke_puffs, 0, sizeof smoke_puffs);
    memset(rings, 0, sizeof rings);
    memset(fires, 0, sizeof fires);
}

double bench_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Thread CPU time, as seconds plus nanoseconds scaled by 1e-9.
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

BITMAP *bench_tile_image(int kind)
{
    BITMAP *b = create_bitmap_ex(16, 32, 32);
    // Red and green follow x and y offset by kind, masked to 0..255; blue adds rand() noise, so
    // images differ unless rand is seeded.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            putpixel(b, x, y,
                     makecol16((x * 8 + kind * 13) & 255, (y * 8 + kind * 29) & 255,
                               ((x ^ y) * 8 + rand() % 24) & 255));
    return b;
}
