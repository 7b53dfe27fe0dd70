// Presentation: the scale a setting picks, the fast scaled copy against the library's stretch_blit,
// and the conversion for a 32-bit desktop against the library's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "draw/draw_local.h"
#include "support.h"

#include <allegro/internal/aintern.h>

namespace {

TEST(Present, ScaleOfTheSetting)
{
    const struct {
        int setting, w, h, desktop_w, desktop_h, scale;
    } cases[] = {
        {1, 640, 480, 1920, 1080, 1}, {2, 640, 480, 1920, 1080, 2}, {3, 640, 480, 3840, 2160, 3},
        {9, 640, 480, 7680, 4320, 4}, // kept within 1..4
        // Never larger than the desktop: reduced to the largest that fits, at least 1.
        {3, 640, 480, 1024, 768, 1}, {4, 640, 480, 1920, 1080, 2}, {4, 4096, 4096, 1024, 768, 1},
        {2, 640, 480, 1280, 959, 1}, {2, 640, 480, 1280, 960, 2}, {1, 4096, 4096, 640, 480, 1},
        {0, 640, 480, 1920, 1080, 2}, {0, 640, 480, 2560, 1440, 3}, {0, 640, 480, 3840, 2160, 4},
        {0, 320, 200, 7680, 4320, 4}, {0, 800, 600, 1024, 768, 1},
        // No desktop size known: a set scale within 4096 x 4096, 0 gives 1.
        {0, 640, 480, 0, 0, 1}, {4, 640, 480, 0, 0, 4}, {4, 4096, 4096, 0, 0, 1}, {4, 2048, 1024, 0, 0, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(choose_scale(c.setting, c.w, c.h, c.desktop_w, c.desktop_h), c.scale)
            << c.setting << " " << c.w << "x" << c.h << " on " << c.desktop_w << "x" << c.desktop_h;
}

// The library's picture, or with WRONG the frame shifted by a pixel, the kind of slip a fast copy makes.
void reference(BITMAP *frame, BITMAP *large, int scale, bool wrong)
{
    int dx = wrong ? 1 : 0;
    stretch_blit(frame, large, dx, 0, frame->w - dx, frame->h, 0, 0, (frame->w - dx) * scale,
                 frame->h * scale);
}

TEST(Present, ScaledFrameIsTheLibrarysStretchAtEveryScaleAndDepth)
{
    srand(20);
    for (int round = 0; round < 60; round++) {
        int depth = round % 2 ? 15 : 16;
        int scale = 1 + round % 4;
        int w = 1 + rand() % 90, h = 1 + rand() % 70;
        BITMAP *frame = create_bitmap_ex(depth, w, h);
        BITMAP *fast = create_bitmap_ex(depth, w * scale, h * scale);
        BITMAP *plain = create_bitmap_ex(depth, w * scale, h * scale);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                putpixel(frame, x, y, makecol_depth(depth, rand() % 256, rand() % 256, rand() % 256));
        clear_to_color(fast, 1);
        scale_frame(frame, fast, scale);
        reference(frame, plain, scale, false);
        EXPECT_EQ(count_differences(fast, plain), 0) << w << "x" << h << " at " << scale << ", " << depth << " bits";
        if (w > 2) {
            reference(frame, plain, scale, true);
            EXPECT_GT(count_differences(fast, plain), 0) << "the shifted picture passes for " << w << "x" << h;
        }
        destroy_bitmap(plain);
        destroy_bitmap(fast);
        destroy_bitmap(frame);
    }
}

// A frame of random pixels of the depth (15-bit pixels leave the top bit clear).
BITMAP *random_frame(int depth, int w, int h)
{
    BITMAP *frame = create_bitmap_ex(depth, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(frame, x, y, (rand() ^ (rand() & 0x7FF) << 5) & (depth == 15 ? 0x7FFF : 0xFFFF));
    return frame;
}

// What a 15- or 16-bit screen on a 32-bit display shows of FRAME: the library's colour
// conversion blitter, row by row, then the library's stretch to SCALE.  With WRONG the
// library's blit from the frame's depth to 32 bits instead: the other conversion of the
// library, which widens green differently.
BITMAP *library_picture(BITMAP *frame, int scale, bool wrong)
{
    BITMAP *converted = create_bitmap_ex(32, frame->w, frame->h);
    if (wrong) {
        blit(frame, converted, 0, 0, 0, 0, frame->w, frame->h);
    } else {
        COLORCONV_BLITTER_FUNC *blitter = _get_colorconv_blitter(bitmap_color_depth(frame), 32);
        for (int y = 0; y < frame->h; y++) {
            GRAPHICS_RECT from = {frame->w, 1, frame->w * 2, frame->line[y]};
            GRAPHICS_RECT to = {frame->w, 1, frame->w * 4, converted->line[y]};
            blitter(&from, &to);
        }
        _release_colorconv_blitter(blitter);
    }
    BITMAP *large = create_bitmap_ex(32, frame->w * scale, frame->h * scale);
    stretch_blit(converted, large, 0, 0, frame->w, frame->h, 0, 0, large->w, large->h);
    destroy_bitmap(converted);
    return large;
}

// Both forms of the conversion, at both depths and every scale, over frames of random
// pixels and sizes (narrower than eight pixels too), give the library's pixels; the
// library's other conversion does not pass.
TEST(Present, ConvertedFrameIsTheLibrarysConversionAtEveryScaleAndDepth)
{
    srand(31);
    use_screen_layout15();
    for (int round = 0; round < 96; round++) {
        int depth = round % 2 ? 15 : 16;
        int scale = 1 + round / 2 % 4;
        // Plain, SSE2, and AVX2 where the processor has it.
        int form = round / 8 % 3;
        int w = 1 + rand() % 90, h = 1 + rand() % 40;
        SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << scale << ", " << depth << " bits, form "
                                        << form);
        present_use_sse2(form > 0);
        present_use_avx2(form > 1);
        BITMAP *frame = random_frame(depth, w, h);
        BITMAP *fast = create_bitmap_ex(32, w * scale, h * scale);
        clear_to_color(fast, 0x123456);
        EXPECT_EQ(convert_frame(frame, fast, scale), 1);
        BITMAP *library = library_picture(frame, scale, false);
        EXPECT_EQ(count_differences(fast, library), 0);
        destroy_bitmap(library);
        if (w * h >= 64) {
            library = library_picture(frame, scale, true);
            EXPECT_GT(count_differences(fast, library), 0) << "the library's blit passes";
            destroy_bitmap(library);
        }
        destroy_bitmap(fast);
        destroy_bitmap(frame);
    }
    // Pictures of 4 MB and more are written past the caches.
    for (int form = 0; form < 3; form++)
        for (int depth : {16, 15}) {
            SCOPED_TRACE(testing::Message() << "640x480 at 2, " << depth << " bits, form " << form);
            present_use_sse2(form > 0);
            present_use_avx2(form > 1);
            BITMAP *frame = random_frame(depth, 640, 480);
            BITMAP *fast = create_bitmap_ex(32, 1280, 960);
            EXPECT_EQ(convert_frame(frame, fast, 2), 1);
            BITMAP *library = library_picture(frame, 2, false);
            EXPECT_EQ(count_differences(fast, library), 0);
            destroy_bitmap(library);
            destroy_bitmap(fast);
            destroy_bitmap(frame);
        }
    present_use_sse2(1);
    present_use_avx2(1);
}

// On a 32-bit screen present_frame shows the converted frame at the scale, and
// grab_screen gives the frame back pixel for pixel.
TEST(Present, FramesOnA32BitScreenAndBack)
{
    srand(32);
    use_screen_layout15();
    BITMAP *old_screen = screen;
    int old_scale = present_scale;
    for (int depth : {16, 15})
        for (int scale = 1; scale <= MAX_SCALE; scale++) {
            SCOPED_TRACE(testing::Message() << scale << ", " << depth << " bits");
            BITMAP *frame = random_frame(depth, 64, 48);
            screen = create_bitmap_ex(32, 64 * scale, 48 * scale);
            present_scale = scale;
            present_frame(frame);
            BITMAP *library = library_picture(frame, scale, false);
            EXPECT_EQ(count_differences(screen, library), 0);
            BITMAP *back = create_bitmap_ex(depth, 64, 48);
            clear_bitmap(back);
            grab_screen(back);
            EXPECT_EQ(count_differences(back, frame), 0);
            destroy_bitmap(back);
            destroy_bitmap(library);
            destroy_bitmap(screen);
            destroy_bitmap(frame);
        }
    screen = old_screen;
    present_scale = old_scale;
}

} // namespace
