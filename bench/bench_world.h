// Benchmark world: headless Allegro, the map and the pools every benchmark sets up.
#ifndef QUARRIX_BENCH_WORLD_H
#define QUARRIX_BENCH_WORLD_H

#include <benchmark/benchmark.h>

// Starts Allegro headless in 16-bit colour, once for the whole program.
void bench_start_allegro();

// A new square map of the given size in tiles: map grid and 24-bit light map,
// replacing earlier ones; the caller fills both.
void bench_new_map(int tiles);

// Empties the turret, shell, explosion, smoke, ring and fire pools.
void bench_clear_pools();

// A 16-bit 32x32 tile image of a pattern of its own for each kind (uses rand).
struct BITMAP;
BITMAP *bench_tile_image(int kind);

// CPU seconds of this thread: the machine is shared, so wall time says little.
double bench_cpu_seconds();

// The least CPU seconds per call of body over BATCHES batches of 20 calls.
template <typename F> double bench_least_seconds(F body, int batches = 20)
{
    double best = 1e9;
    for (int batch = 0; batch < batches; batch++) {
        double start = bench_cpu_seconds();
        for (int i = 0; i < 20; i++) {
            body();
            benchmark::ClobberMemory();
        }
        double each = (bench_cpu_seconds() - start) / 20;
        best = each < best ? each : best;
    }
    return best;
}

#endif
