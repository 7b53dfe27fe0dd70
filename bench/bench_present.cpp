// Benchmarks of presenting a scaled frame: a 640x480 frame stretched 2, 3 and 4 times against the plain blit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <allegro.h>

#include "bench_world.h"
#include "draw/draw_local.h"

namespace {

// A frame stretched into a bitmap SCALE times its size, as the game presents it (the copy of
// that to the screen is the X server's work, not measured here); x_blit is the time over one
// plain blit of the frame into a bitmap of its own size.  Arg 0 is the library's stretch_blit
// at scale 2, for comparison.
void BM_PresentScaled(benchmark::State &state)
{
    int scale = state.range(0) ? (int)state.range(0) : 2;
    bench_start_allegro();
    BITMAP *frame = create_bitmap(640, 480);
    BITMAP *same = create_bitmap(640, 480);
    BITMAP *large = create_bitmap(640 * scale, 480 * scale);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            putpixel(frame, x, y, (x * 7 + y * 13) & 0xFFFF);
    auto stretch = [&] {
        if (state.range(0))
            scale_frame(frame, large, scale);
        else
            stretch_blit(frame, large, 0, 0, 640, 480, 0, 0, 1280, 960);
    };
    double start = bench_cpu_seconds();
    for (auto _ : state) {
        stretch();
        benchmark::ClobberMemory();
    }
    double each = (bench_cpu_seconds() - start) / (double)state.iterations();
    state.counters["x_blit"] = each / bench_least_seconds([&] { blit(frame, same, 0, 0, 0, 0, 640, 480); }, 5);
    destroy_bitmap(large);
    destroy_bitmap(same);
    destroy_bitmap(frame);
}

} // namespace

BENCHMARK(BM_PresentScaled)->Arg(0)->Arg(2)->Arg(3)->Arg(4);
