// Whole-frame speed: a busy battle and full fire pools, against a frame with no objects.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include <allegro.h>

#include "draw/draw.h"
#include "engine/engine.h"
#include "game/game.h"
#include "lighting/lighting.h"
#include "main/frame.h"
#include "map/map.h"

#include "bench_world.h"

namespace {

const int SHOT_W = 640, SHOT_H = 480, MAP_TILES = 64, TILE_KINDS = 40;

// The game's screen bitmaps, map, light map, fire frames and explosion
// frames, made once.  The engine is loaded again before every case, since
// other benchmark cases load their own tiles into it.
struct frame_world {
    BITMAP *tiles[TILE_KINDS];
    BITMAP *explosion_picture;
    DATAFILE explosion_frames[31];
};

frame_world &world()
{
    static frame_world w = [] {
        bench_start_allegro();
        srand(1);
        frame_world v;
        screen_w = SHOT_W;
        screen_h = SHOT_H;
        view_w = SHOT_W / 2;
        view_h = SHOT_H - 24;
        back_buffer = create_bitmap(SHOT_W, SHOT_H);
        fade_buffer = create_bitmap(SHOT_W, SHOT_H);
        screen = create_bitmap(SHOT_W, SHOT_H);
        clear_bitmap(back_buffer);
        left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
        right_view = create_sub_bitmap(back_buffer, view_w, 8, view_w, view_h);
        for (int kind = 0; kind < TILE_KINDS; kind++)
            v.tiles[kind] = bench_tile_image(kind);
        bench_new_map(MAP_TILES);
        for (int y = 0; y < MAP_TILES; y++)
            for (int x = 0; x < MAP_TILES; x++) {
                putpixel(map_grid, x, y, 2 + rand() % (TILE_KINDS - 2));
                putpixel(light_map, x, y,
                         makecol24(60 + rand() % 190, 60 + rand() % 190, 80 + rand() % 120));
            }
        make_fire_frames(fire_frames, 256, 64, 64, 4, 48, 8, nullptr);
        fire_frames_ready = true;
        make_fire_palette();
        v.explosion_picture = create_bitmap(120, 120);
        clear_to_color(v.explosion_picture, makecol(200, 120, 40));
        for (int k = 0; k < 30; k++)
            v.explosion_frames[k] = {v.explosion_picture, DAT_BITMAP, 0, nullptr};
        v.explosion_frames[30] = {nullptr, DAT_END, 0, nullptr};
        return v;
    }();
    return w;
}

void load_engine()
{
    frame_world &w = world();
    engine_init(32);
    for (int slot = 0; slot < TERRAIN_COUNT; slot++)
        engine_upload_tile(slot, w.tiles[slot % TILE_KINDS]);
    engine_set_gamma(128);
    engine_set_map(map_grid, 0, 0);
    engine_set_light_map(light_map, 0, 0);
    explode_data = w.explosion_frames;
}

// Both tanks in the middle of the map, both cameras on them, every pool empty.
void empty_battle()
{
    bench_clear_pools();
    tick_count = 1000;
    for (int p = 0; p < 2; p++) {
        tank &t = tanks[p];
        t.x = 900 + 60 * p;
        t.y = 1000;
        int x = static_cast<int>(t.x), y = 1000;
        t.corner[0] = {x - 10, y - 10};
        t.corner[1] = {x + 10, y - 10};
        t.corner[2] = {x + 10, y + 10};
        t.corner[3] = {x - 10, y + 10};
        t.muzzle_x = x + 20;
        t.muzzle_y = y;
        t.colour = makecol(255 * (1 - p), 0, 255 * p);
        t.shade_colour = makecol(128 * (1 - p), 0, 128 * p);
        t.strength = 512;
        t.idle_countdown = 100;
        t.ground = 2;
        map_grid->line[y / 32][x / 32] = static_cast<unsigned char>(p);
        views[p].cam_x = x - view_w / 2;
        views[p].cam_y = y - view_h / 2;
        views[p].cam_right = views[p].cam_x + view_w - 1;
        views[p].cam_bottom = views[p].cam_y + view_h - 1;
    }
}

// Every fire burning within sight of both cameras.
void add_fires()
{
    for (int i = 0; i < MAX_FIRES; i++)
        fires[i] = {800 + (i % 8) * 40, 900 + (i / 8) * 60, i * 8, 255};
}

// A heavy moment of battle: fires, explosions, smoke, rings, shells and turrets in sight.
void add_battle()
{
    add_fires();
    for (int i = 0; i < MAX_EXPLOSIONS; i++) {
        explosions[i] = {};
        explosions[i].x = 820 + (i % 8) * 35;
        explosions[i].y = 880 + (i / 8) * 50;
        explosions[i].age = i % 30;
        explosions[i].active = 255;
    }
    for (int i = 0; i < MAX_SMOKE; i++)
        smoke_puffs[i] = {780 + (i % 16) * 20, 850 + (i / 16) * 20, 10, 20, 128, 1,
                          makecol(90, 90, 90), 255};
    for (int i = 0; i < MAX_RINGS; i++)
        rings[i] = {820 + (i % 8) * 30, 900 + (i / 8) * 40, makecol(64, 64, 255), 255, 1, 20, 128};
    for (int i = 0; i < MAX_SHELLS; i++) {
        shells[i] = {};
        shells[i].x = 850 + i * 5;
        shells[i].y = 950;
        shells[i].active = 255;
    }
    for (int i = 0; i < 24; i++) {
        turret &t = turrets[i];
        t = {};
        t.alive = 255;
        t.x = (24 + (i % 6) * 2) * 32 + 16;
        t.y = (28 + (i / 6) * 2) * 32 + 16;
        t.reload = 23;
        t.muzzle_x = t.x + 23;
        t.muzzle_y = t.y;
        t.colour = makecol(0, 255, 0);
        t.progress = i % 3 == 0 ? 50 : 100;
        t.ground = 2;
        t.aimed_by = 255;
    }
    turret_count = 24;
}

// The CPU seconds of one frame with no objects: the best of several batches.
double empty_frame_seconds()
{
    static double seconds = [] {
        load_engine();
        empty_battle();
        for (int i = 0; i < 50; i++)
            draw_frame();
        double best = 1e9;
        for (int batch = 0; batch < 20; batch++) {
            double start = bench_cpu_seconds();
            for (int i = 0; i < 20; i++) {
                draw_frame();
                benchmark::ClobberMemory();
            }
            best = std::min(best, (bench_cpu_seconds() - start) / 20);
        }
        return best;
    }();
    return seconds;
}

// Draws frames of the scene and reports one frame's CPU time as a multiple of the empty frame.
void measure(benchmark::State &state, void (*scene)())
{
    double floor = empty_frame_seconds();
    load_engine();
    empty_battle();
    if (scene)
        scene();
    double start = bench_cpu_seconds();
    for (auto _ : state) {
        draw_frame();
        benchmark::ClobberMemory();
    }
    state.counters["x_empty_frame"] = (bench_cpu_seconds() - start) / (double)state.iterations() / floor;
}

void BM_FrameEmpty(benchmark::State &state)
{
    measure(state, nullptr);
}

void BM_FrameAllFires(benchmark::State &state)
{
    measure(state, add_fires);
}

void BM_FrameBusyBattle(benchmark::State &state)
{
    measure(state, add_battle);
}

BENCHMARK(BM_FrameEmpty);
BENCHMARK(BM_FrameAllFires);
BENCHMARK(BM_FrameBusyBattle);

} // namespace
