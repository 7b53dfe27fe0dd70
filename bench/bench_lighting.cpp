// Light pass speed: one pass on a small and a large map with the same lights must cost the same.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include <allegro.h>

#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"

#include "bench_world.h"

namespace {

// A match in full swing on a square map of the given size in tiles: both
// tanks alive with headlights, 20 turrets around the views, 8 fires and 4
// young explosions, all placed around the middle of a 50-tile map so that
// nothing is clipped there.  Only the views' neighbourhood is faded and
// smoothed, so the map size should not show in the cost.
void set_up_world(int tiles)
{
    bench_start_allegro();
    srand(1);
    if (!red_light && make_light_sprites() != 0)
        abort();

    bench_new_map(tiles);
    for (int y = 0; y < tiles; y++)
        for (int x = 0; x < tiles; x++)
            putpixel(map_grid, x, y, rand() % 20 == 0 ? TERRAIN_WALL : TERRAIN_GREEN);
    ambient_light = makecol24(32, 32, 32);
    clear_to_color(light_map, ambient_light);

    const int view_x[2] = {480, 800}, view_y[2] = {400, 700};
    memset(tanks, 0, sizeof tanks);
    for (int i = 0; i < 2; i++) {
        views[i].cam_x = view_x[i];
        views[i].cam_y = view_y[i];
        views[i].cam_right = view_x[i] + 319;
        views[i].cam_bottom = view_y[i] + 455;
        tanks[i].x = view_x[i] + 160.0f;
        tanks[i].y = view_y[i] + 228.0f;
        tanks[i].gun_angle = 0.7f + i * 2.0f;
        tanks[i].alive = 255;
        tanks[i].headlight = 255;
        tanks[i].team = i;
    }

    bench_clear_pools();
    turret_count = 20;
    for (int i = 0; i < turret_count; i++) {
        const view &v = views[i % 2];
        turrets[i].x = v.cam_x - 100 + (i * 97) % 500;
        turrets[i].y = v.cam_y - 100 + (i * 61) % 650;
        turret_set_side(&turrets[i], i % 3 == 2 ? TEAM_NEUTRAL : i % 3);
        turrets[i].hp = 256;
        turrets[i].alive = 1;
    }
    for (int i = 0; i < 8; i++)
        fires[i] = {views[i % 2].cam_x + 40 * i, views[i % 2].cam_y + 50 * i, 0, 1};
    for (int i = 0; i < 4; i++) {
        explosions[i].active = 1;
        explosions[i].age = i * 2;
        explosions[i].x = 800.0f + 24 * i;
        explosions[i].y = 800.0f - 24 * i;
    }
    lighting_enabled = true;
}

void BM_lighting_pass(benchmark::State &state)
{
    set_up_world((int)state.range(0));
    for (auto _ : state) {
        tick_count = 1;
        update_lighting();
        benchmark::DoNotOptimize(light_map->line[0][0]);
    }
    state.SetLabel(state.range(0) == 50 ? "50x50 map" : "500x500 map");
}

} // namespace

BENCHMARK(BM_lighting_pass)->Arg(50)->Arg(500);
