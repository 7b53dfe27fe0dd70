// Presentation: the scale a setting picks, and the fast scaled copy against the library's stretch_blit.
#include <gtest/gtest.h>

#include <cstdlib>

#include "draw/draw_local.h"
#include "support.h"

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

} // namespace
