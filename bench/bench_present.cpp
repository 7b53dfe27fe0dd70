// Benchmarks of presenting a frame: stretched 2, 3 and 4 times against the plain blit, and converted
// for a 32-bit desktop against a memcpy of the picture it makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <allegro.h>

#include "bench_world.h"
#include "draw/draw_local.h"

#include <allegro/internal/aintern.h>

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

// A 640x480 frame converted for a 32-bit desktop and enlarged SCALE times in one pass into a
// 32-bit image (the screen's rows, in the game), as the library's conversion gives it; x_memcpy
// is the time over one memcpy of that 32-bit image, measured beside it.  Arg 0 is the library's
// own conversion blitter at scale 1, for comparison.
void BM_PresentToDesktop32(benchmark::State &state)
{
    int scale = state.range(0) ? (int)state.range(0) : 1;
    bench_start_allegro();
    BITMAP *frame = create_bitmap(640, 480);
    BITMAP *image = create_bitmap_ex(32, 640 * scale, 480 * scale);
    BITMAP *copy = create_bitmap_ex(32, 640 * scale, 480 * scale);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            putpixel(frame, x, y, (x * 7 + y * 13) & 0xFFFF);
    size_t bytes = (size_t)image->w * image->h * 4;
    COLORCONV_BLITTER_FUNC *blitter = _get_colorconv_blitter(16, 32);
    GRAPHICS_RECT from = {640, 480, (int)(frame->line[1] - frame->line[0]), frame->line[0]};
    GRAPHICS_RECT to = {640, 480, (int)(image->line[1] - image->line[0]), image->line[0]};
    auto present = [&] {
        if (state.range(0))
            convert_frame(frame, image, scale);
        else
            blitter(&from, &to);
    };
    present();
    double start = bench_cpu_seconds();
    for (auto _ : state) {
        present();
        benchmark::ClobberMemory();
    }
    double each = (bench_cpu_seconds() - start) / (double)state.iterations();
    state.counters["x_memcpy"] = each / bench_least_seconds([&] { memcpy(copy->line[0], image->line[0], bytes); }, 5);
    _release_colorconv_blitter(blitter);
    destroy_bitmap(copy);
    destroy_bitmap(image);
    destroy_bitmap(frame);
}

} // namespace

BENCHMARK(BM_PresentScaled)->Arg(0)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_PresentToDesktop32)->Arg(0)->Arg(1)->Arg(2);
