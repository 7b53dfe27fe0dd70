// Whole-frame speed: a busy battle and full fire pools, against a frame with no objects and a screen blit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <allegro.h>

#include "draw/draw_local.h"
#include "engine/engine_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"

#include "bench_world.h"

namespace {

const int MAP_TILES = 96, TILE_KINDS = 40;

// The game's screen bitmaps of one screen size.
struct frame_screen {
    int w, h;
    BITMAP *back, *fade, *shown, *left, *right;
};

frame_screen make_screen(int w, int h)
{
    frame_screen s = {w, h, create_bitmap(w, h), create_bitmap(w, h), create_bitmap(w, h), nullptr, nullptr};
    clear_bitmap(s.back);
    s.left = create_sub_bitmap(s.back, 0, 8, w / 2, h - 24);
    s.right = create_sub_bitmap(s.back, w / 2, 8, w / 2, h - 24);
    return s;
}

// Makes the screen of this size the game's screen.
void use_screen(const frame_screen &s)
{
    screen_w = s.w;
    screen_h = s.h;
    view_w = s.w / 2;
    view_h = s.h - 24;
    back_buffer = s.back;
    fade_buffer = s.fade;
    screen = s.shown;
    left_view = s.left;
    right_view = s.right;
}

// The map, light map, fire frames and explosion frames, made once, and the
// screens of 640 x 480 and 1920 x 1080.  The engine and the map are put in
// place again before every case, since other cases load their own, and the
// map is taken out after it.  The explosions are the game's own frames,
// which are black where nothing burns; the solid ones add to every pixel.
struct frame_world {
    BITMAP *tiles[TILE_KINDS];
    BITMAP *grid, *light;
    BITMAP *solid_picture;
    DATAFILE *game_frames;
    DATAFILE solid_frames[31];
    frame_screen small, large;
};

frame_world &world()
{
    static frame_world w = [] {
        bench_start_allegro();
        srand(1);
        frame_world v;
        v.small = make_screen(640, 480);
        v.large = make_screen(1920, 1080);
        for (int kind = 0; kind < TILE_KINDS; kind++)
            v.tiles[kind] = bench_tile_image(kind);
        map_grid = v.grid = create_bitmap_ex(8, MAP_TILES, MAP_TILES);
        light_map = v.light = create_bitmap_ex(24, MAP_TILES, MAP_TILES);
        for (int y = 0; y < MAP_TILES; y++)
            for (int x = 0; x < MAP_TILES; x++) {
                putpixel(map_grid, x, y, 2 + rand() % (TILE_KINDS - 2));
                putpixel(light_map, x, y,
                         makecol24(60 + rand() % 190, 60 + rand() % 190, 80 + rand() % 120));
            }
        make_fire_frames(fire_frames, 256, 64, 64, 4, 48, 8, nullptr);
        fire_frames_ready = true;
        make_fire_palette();
        v.solid_picture = create_bitmap(120, 120);
        clear_to_color(v.solid_picture, makecol(200, 120, 40));
        for (int k = 0; k < 30; k++)
            v.solid_frames[k] = {v.solid_picture, DAT_BITMAP, 0, nullptr};
        v.solid_frames[30] = {nullptr, DAT_END, 0, nullptr};
        v.game_frames = load_datafile(QUARRIX_DATA_DIR "/explode.dat");
        if (!v.game_frames || datafile_count(v.game_frames) < 30) {
            fprintf(stderr, "bench: no %s, explosions are solid\n", QUARRIX_DATA_DIR "/explode.dat");
            v.game_frames = v.solid_frames;
        }
        return v;
    }();
    return w;
}

void load_engine(const frame_screen &screen_size, bool solid = false)
{
    frame_world &w = world();
    use_screen(screen_size);
    map_grid = w.grid;
    light_map = w.light;
    map_w = map_h = MAP_TILES;
    map_w_px = map_h_px = MAP_TILES * TILE_SIZE;
    engine_init(32);
    for (int slot = 0; slot < TERRAIN_COUNT; slot++)
        engine_upload_tile(slot, w.tiles[slot % TILE_KINDS]);
    engine_set_gamma(128);
    engine_set_map(map_grid, 0, 0);
    engine_set_light_map(light_map, 0, 0);
    explode_data = solid ? w.solid_frames : w.game_frames;
    // As start-up does once the frames are loaded and made.
    prepare_pictures();
}

void take_out_map()
{
    map_grid = nullptr;
    light_map = nullptr;
}

// Both tanks in the middle of the map, both cameras on them, every pool empty.
void empty_battle()
{
    bench_clear_pools();
    tick_count = 1000;
    for (int p = 0; p < 2; p++) {
        tank &t = tanks[p];
        t.x = 1500 + 60 * p;
        t.y = 1600;
        int x = static_cast<int>(t.x), y = 1600;
        t.corner[0] = {x - 10, y - 10};
        t.corner[1] = {x + 10, y - 10};
        t.corner[2] = {x + 10, y + 10};
        t.corner[3] = {x - 10, y + 10};
        t.muzzle_x = x + 20;
        t.muzzle_y = y;
        t.team = p;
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
        fires[i] = {1400 + (i % 8) * 40, 1500 + (i / 8) * 60, i * 8, 255};
}

// A heavy moment of battle: fires, explosions, smoke, rings, shells and turrets in sight.
void add_battle()
{
    add_fires();
    for (int i = 0; i < MAX_EXPLOSIONS; i++) {
        explosions[i] = {};
        explosions[i].x = 1420 + (i % 8) * 35;
        explosions[i].y = 1480 + (i / 8) * 50;
        explosions[i].age = i % 30;
        explosions[i].active = 255;
    }
    for (int i = 0; i < MAX_SMOKE; i++)
        smoke_puffs[i] = {1380 + (i % 16) * 20, 1450 + (i / 16) * 20, 10, 20, 128, 1,
                          makecol(90, 90, 90), 255};
    for (int i = 0; i < MAX_RINGS; i++)
        rings[i] = {1420 + (i % 8) * 30, 1500 + (i / 8) * 40, makecol(64, 64, 255), 255, 1, 20, 128};
    for (int i = 0; i < MAX_SHELLS; i++) {
        shells[i] = {};
        shells[i].x = 1450 + i * 5;
        shells[i].y = 1550;
        shells[i].active = 255;
    }
    for (int i = 0; i < 24; i++) {
        turret &t = turrets[i];
        t = {};
        t.alive = 255;
        t.x = (43 + (i % 6) * 2) * 32 + 16;
        t.y = (47 + (i / 6) * 2) * 32 + 16;
        t.reload = 23;
        t.muzzle_x = t.x + 23;
        t.muzzle_y = t.y;
        turret_set_side(&t, TEAM_NEUTRAL);
        t.progress = i % 3 == 0 ? 50 : 100;
        t.ground = 2;
        t.aimed_by = 255;
    }
    turret_count = 24;
}

// One frame with no objects, and the floor: one blit of the whole screen
// from one memory bitmap into another, measured right after the case so
// that both see the same load on the machine.
double empty_frame_seconds(const frame_screen &s)
{
    load_engine(s);
    empty_battle();
    for (int i = 0; i < 50; i++)
        draw_frame();
    return bench_least_seconds(draw_frame);
}

double floor_seconds(const frame_screen &s)
{
    return bench_least_seconds([&] { blit(s.back, s.fade, 0, 0, 0, 0, s.w, s.h); });
}

// Draws frames of the scene and reports one frame's CPU time as a multiple
// of the empty frame and of the floor.
void measure(benchmark::State &state, const frame_screen &s, void (*scene)(), bool solid = false)
{
    load_engine(s, solid);
    empty_battle();
    if (scene)
        scene();
    double start = bench_cpu_seconds();
    for (auto _ : state) {
        draw_frame();
        benchmark::ClobberMemory();
    }
    double each = (bench_cpu_seconds() - start) / (double)state.iterations();
    state.counters["x_floor"] = each / floor_seconds(s);
    state.counters["x_empty_frame"] = each / empty_frame_seconds(s);
    take_out_map();
}

void BM_FrameEmpty(benchmark::State &state)
{
    measure(state, world().small, nullptr);
}

void BM_FrameAllFires(benchmark::State &state)
{
    measure(state, world().small, add_fires);
}

void BM_FrameBusyBattle(benchmark::State &state)
{
    measure(state, world().small, add_battle);
}

void BM_FrameBusyBattleSolidExplosions(benchmark::State &state)
{
    measure(state, world().small, add_battle, true);
}

void BM_FrameBusyBattle1920x1080(benchmark::State &state)
{
    measure(state, world().large, add_battle);
}

// The busy battle in the clear look (smooth light, soft smoke, the status
// display and small maps), also as a multiple of the same frame in the
// specified look, both measured in turn (x_specified).
void BM_FrameBusyBattleClearLook(benchmark::State &state)
{
    load_engine(world().small);
    empty_battle();
    add_battle();
    set_look(LOOK_CLEAR);
    double start = bench_cpu_seconds();
    for (auto _ : state) {
        draw_frame();
        benchmark::ClobberMemory();
    }
    double each = (bench_cpu_seconds() - start) / (double)state.iterations();
    double clear = 1e9, specified = 1e9;
    for (int round = 0; round < 5; round++) {
        set_look(LOOK_SPECIFIED);
        specified = std::min(specified, bench_least_seconds(draw_frame, 2));
        set_look(LOOK_CLEAR);
        clear = std::min(clear, bench_least_seconds(draw_frame, 2));
    }
    set_look(LOOK_SPECIFIED);
    state.counters["x_specified"] = clear / specified;
    state.counters["x_floor"] = each / floor_seconds(world().small);
    take_out_map();
}

// The floor of the large screen, as BM_ScreenBlitFloor is the small one's.
void BM_ScreenBlitFloor1920x1080(benchmark::State &state)
{
    const frame_screen &s = world().large;
    for (auto _ : state) {
        blit(s.back, s.fade, 0, 0, 0, 0, s.w, s.h);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_FrameEmpty);
BENCHMARK(BM_FrameAllFires);
BENCHMARK(BM_FrameBusyBattle);
BENCHMARK(BM_FrameBusyBattleSolidExplosions);
BENCHMARK(BM_FrameBusyBattle1920x1080);
BENCHMARK(BM_FrameBusyBattleClearLook);
BENCHMARK(BM_ScreenBlitFloor1920x1080);

} // namespace
