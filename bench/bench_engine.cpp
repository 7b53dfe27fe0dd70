// Tile engine speed: both views of a 640x480 screen, flat and smooth, and a full-screen fade, against one screen blit.
#include <benchmark/benchmark.h>

#include "bench_world.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <vector>

#include <allegro.h>

#include "engine/engine_local.h"

namespace {

const int SHOT_W = 640, SHOT_H = 480, MAP_TILES = 64, TILE_KINDS = 40;

struct bench_world {
    BITMAP *back, *front, *left, *right;
    BITMAP *grid, *light;
    BITMAP *tiles[TILE_KINDS];
};

// The screen, the tile images and a 64x64 map, made once for all cases.
bench_world &world()
{
    static bench_world w = [] {
        install_allegro(SYSTEM_NONE, &errno, atexit);
        set_color_depth(16);
        srand(1);
        bench_world v;
        v.back = create_bitmap(SHOT_W, SHOT_H);
        v.front = create_bitmap(SHOT_W, SHOT_H);
        clear_bitmap(v.back);
        clear_bitmap(v.front);
        v.left = create_sub_bitmap(v.back, 0, 8, SHOT_W / 2, SHOT_H - 24);
        v.right = create_sub_bitmap(v.back, SHOT_W / 2, 8, SHOT_W / 2, SHOT_H - 24);
        for (int kind = 0; kind < TILE_KINDS; kind++)
            v.tiles[kind] = bench_tile_image(kind);
        // Light that varies from tile to tile, as under headlights and glows.
        v.grid = create_bitmap_ex(8, MAP_TILES, MAP_TILES);
        v.light = create_bitmap_ex(24, MAP_TILES, MAP_TILES);
        for (int y = 0; y < MAP_TILES; y++)
            for (int x = 0; x < MAP_TILES; x++) {
                putpixel(v.grid, x, y, rand() % TILE_KINDS);
                putpixel(v.light, x, y,
                         makecol24(60 + (x * 3 + rand() % 40) % 190, 60 + (y * 3 + rand() % 40) % 190,
                                   80 + rand() % 120));
            }
        return v;
    }();
    return w;
}

// The engine as start-up leaves it, with the given cache; the other
// benchmarks of the program use the same engine, so every case sets it up.
void prepare_engine(int cache_size)
{
    bench_world &w = world();
    set_color_depth(16);
    engine_init(32);
    engine_init_cache(cache_size, 8);
    for (int kind = 0; kind < TILE_KINDS; kind++)
        engine_upload_tile(kind, w.tiles[kind]);
    engine_set_gamma(128);
    engine_set_map(w.grid, 0, 0);
    engine_set_light_map(w.light, 0, 0);
}

// CPU seconds of this thread: the machine is shared, so wall time says little.
double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

// CPU seconds of one blit of a whole 640x480 16-bit memory bitmap: the
// floor every case is measured against.  Taken right after each case, so
// that both see the same load on the machine; the least of a few batches.
double floor_seconds()
{
    bench_world &w = world();
    double best = 1e9;
    for (int batch = 0; batch < 5; batch++) {
        double start = cpu_seconds();
        for (int i = 0; i < 20; i++) {
            blit(w.back, w.front, 0, 0, 0, 0, SHOT_W, SHOT_H);
            benchmark::ClobberMemory();
        }
        best = std::min(best, (cpu_seconds() - start) / 20);
    }
    return best;
}

void draw_both_views()
{
    bench_world &w = world();
    engine_set_target(w.left);
    engine_draw_map(333, 517);
    engine_set_target(w.right);
    engine_draw_map(1220, 64);
}

// Runs body once per iteration and reports its CPU time as a multiple of the floor.
template <typename F> void measure(benchmark::State &state, F body)
{
    double start = cpu_seconds();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    double each = (cpu_seconds() - start) / (double)state.iterations();
    state.counters["x_floor"] = each / floor_seconds();
}

void BM_ScreenBlitFloor(benchmark::State &state)
{
    bench_world &w = world();
    measure(state, [&] { blit(w.back, w.front, 0, 0, 0, 0, SHOT_W, SHOT_H); });
}

void BM_DrawBothViewsCacheOff(benchmark::State &state)
{
    prepare_engine(0);
    measure(state, draw_both_views);
}

void BM_DrawBothViewsCacheOn(benchmark::State &state)
{
    // Both views show at most 2 x 11 x 16 tiles: 512 entries hold them all.
    prepare_engine(512);
    draw_both_views();
    measure(state, draw_both_views);
}

void draw_both_views_smooth()
{
    bench_world &w = world();
    engine_set_target(w.left);
    engine_draw_map_smooth(333, 517);
    engine_set_target(w.right);
    engine_draw_map_smooth(1220, 64);
}

// CPU seconds of one call of body: the least of a batch of 20 calls.
template <typename F> double batch_seconds(F body)
{
    double start = cpu_seconds();
    for (int i = 0; i < 20; i++) {
        body();
        benchmark::ClobberMemory();
    }
    return (cpu_seconds() - start) / 20;
}

// The clear look's smooth light in one form, reported also as a multiple
// of the flat drawing of the same scene (x_flat), both measured in turn in
// the same run.
void BM_DrawBothViewsSmoothLight(benchmark::State &state)
{
    // The fields as the X11 screen lays them out, as the game meets them.
    int r = _rgb_r_shift_16, g = _rgb_g_shift_16, b = _rgb_b_shift_16;
    _rgb_r_shift_16 = 11;
    _rgb_g_shift_16 = 5;
    _rgb_b_shift_16 = 0;
    prepare_engine(0);
    if (engine_smooth_form((int)state.range(0)) != state.range(0)) {
        state.SkipWithError("this form is not in this build or processor");
        _rgb_r_shift_16 = r;
        _rgb_g_shift_16 = g;
        _rgb_b_shift_16 = b;
        return;
    }
    double start = cpu_seconds();
    for (auto _ : state) {
        draw_both_views_smooth();
        benchmark::ClobberMemory();
    }
    double each = (cpu_seconds() - start) / (double)state.iterations();
    // Batches of both drawings in turn, each counted by its least: what
    // other work on the machine takes from either falls out of the ratio.
    double smooth = 1e9, flat = 1e9;
    for (int round = 0; round < 10; round++) {
        flat = std::min(flat, batch_seconds(draw_both_views));
        smooth = std::min(smooth, batch_seconds(draw_both_views_smooth));
    }
    state.counters["x_flat"] = smooth / flat;
    state.counters["x_floor"] = each / floor_seconds();
    engine_smooth_form(SMOOTH_AVX2);
    _rgb_r_shift_16 = r;
    _rgb_g_shift_16 = g;
    _rgb_b_shift_16 = b;
}

void BM_ScaleBrightnessFullScreen(benchmark::State &state)
{
    bench_world &w = world();
    prepare_engine(0);
    draw_both_views();
    int factor = 0;
    measure(state, [&] {
        scale_brightness(w.back, w.front, factor);
        factor = (factor + 1) & 31;
    });
}

// With --benchmark_repetitions the least time of the runs is the one least
// disturbed by other work on the machine.
double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_ScreenBlitFloor)->ComputeStatistics("min", least);
BENCHMARK(BM_DrawBothViewsCacheOff)->ComputeStatistics("min", least);
BENCHMARK(BM_DrawBothViewsCacheOn)->ComputeStatistics("min", least);
// Argument: the form (1 SSE2, 2 AVX2).
BENCHMARK(BM_DrawBothViewsSmoothLight)->Arg(SMOOTH_SSE2)->Arg(SMOOTH_AVX2)->ComputeStatistics("min", least);
BENCHMARK(BM_ScaleBrightnessFullScreen)->ComputeStatistics("min", least);

} // namespace
