// Fire animation: the generated heat frames, the colour table and the additive drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "draw/draw_local.h"
#include "support.h"

namespace {

std::vector<int> progress_calls;

void record_progress(int j)
{
    progress_calls.push_back(j);
}

void destroy_frames(BITMAP **frames, int count)
{
    for (int i = 0; i < count; i++) {
        destroy_bitmap(frames[i]);
        frames[i] = nullptr;
    }
}

TEST(FireFrames, StartUpFramesAreBoundedCoolAsTheyRiseAndReportEveryRound)
{
    srand(11);
    static BITMAP *frames[256];
    progress_calls.clear();
    ASSERT_EQ(make_fire_frames(frames, 256, 64, 64, 4, 48, 8, record_progress), 0);

    ASSERT_EQ(progress_calls.size(), 256u + 64u);
    for (size_t i = 0; i < progress_calls.size(); i++)
        ASSERT_EQ(progress_calls[i], static_cast<int>(i) - 64);

    int hottest = 0;
    for (int f = 0; f < 256; f++) {
        ASSERT_EQ(frames[f]->w, 64);
        ASSERT_EQ(frames[f]->h, 64);
        for (int y = 0; y < 64; y++) {
            // Row 61 holds the newest full heat row, cooled once; each row above
            // it is one round older and three cooler.
            int limit = y <= 61 ? std::max(0, 192 - 3 * (62 - y)) : 192;
            for (int x = 0; x < 64; x++) {
                int heat = frames[f]->line[y][x];
                ASSERT_LE(heat, limit) << "frame " << f << " at " << x << "," << y;
                hottest = std::max(hottest, heat);
            }
        }
    }
    EXPECT_GE(hottest, 64);
    destroy_frames(frames, 256);
}

TEST(FireFrames, OneSourceWalksWithinItsBoundsLeavingATriangularBump)
{
    // Height 256 makes the cooling step 0, so every row of a frame keeps the
    // heat row of one round: the single source's bump, centred on its position.
    const int W = 32, H = 256, B = 4, WALK = 10;
    srand(3);
    BITMAP *frames[2] = {};
    ASSERT_EQ(make_fire_frames(frames, 2, W, H, WALK, 1, B, nullptr), 0);
    BITMAP *f = frames[1];

    int previous = -1;
    bool low = false, high = false;
    for (int y = 0; y <= H - 3; y++) {
        const unsigned char *row = f->line[y];
        int p = static_cast<int>(std::max_element(row, row + W) - row);
        ASSERT_GE(p, B) << "row " << y;
        ASSERT_LE(p, W - B - 1) << "row " << y;
        for (int x = 0; x < W; x++) {
            int want = std::max(0, B - std::abs(p - x));
            ASSERT_EQ(row[x], want) << "row " << y << " column " << x;
        }
        if (previous >= 0) {
            ASSERT_LE(std::abs(p - previous), WALK) << "row " << y;
        }
        previous = p;
        low |= p == B;
        high |= p == W - B - 1;
    }
    EXPECT_TRUE(low && high) << "the walk never reached its limits";
    // The two bottom rows both hold the newest row halved.
    for (int x = 0; x < W; x++) {
        EXPECT_EQ(f->line[H - 2][x], f->line[H - 3][x] >> 1);
        EXPECT_EQ(f->line[H - 1][x], f->line[H - 2][x]);
    }
    destroy_frames(frames, 2);
}

TEST(FireFrames, RefusesAFrameWithNoRoomForTheSources)
{
    BITMAP *frames[4] = {};
    EXPECT_EQ(make_fire_frames(frames, 4, 8, 64, 4, 48, 8, nullptr), 1);
    EXPECT_EQ(make_fire_frames(frames, 4, 64, 0, 4, 48, 8, nullptr), 1);
    for (BITMAP *b : frames)
        EXPECT_EQ(b, nullptr);
}

TEST(FirePalette, RunsFromBlackThroughRedAndYellowToHalfWhite)
{
    make_fire_palette();
    struct {
        int heat, r, g, b;
    } cases[] = {
        {0, 0, 0, 0},         {63, 126, 0, 0},      {64, 127, 0, 0},
        {127, 127, 126, 0},   {128, 127, 127, 0},   {191, 127, 127, 126},
        {192, 127, 127, 127}, {255, 127, 127, 127},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "heat " << c.heat);
        rgb8 got = colour_of(16, fire_palette[c.heat]);
        rgb8 want = colour_of(16, makecol(c.r, c.g, c.b));
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.g, want.g);
        EXPECT_EQ(got.b, want.b);
    }
}

TEST(FireDrawing, AddsEachFlamePixelAtFullStrengthAndLeavesColdPixels)
{
    make_fire_palette();
    BITMAP *target = create_bitmap_ex(16, 8, 8);
    clear_to_color(target, makecol(50, 50, 50));
    BITMAP *frame = create_bitmap_ex(8, 4, 4);
    clear_to_color(frame, 0);
    putpixel(frame, 1, 0, 100);
    putpixel(frame, 2, 0, 200);

    // The frame installs the add blender with alpha 0; the flames still add fully.
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    set_add_blender(0, 0, 0, 0);
    draw_fire_frame(target, frame, 2, 3, fire_palette);
    draw_fire_frame(target, frame, 6, 6, fire_palette);
    solid_mode();

    rgb8 warm = colour_of(16, getpixel(target, 3, 3));
    rgb8 hot = colour_of(16, getpixel(target, 4, 3));
    EXPECT_EQ(getpixel(target, 2, 3), makecol(50, 50, 50));
    EXPECT_NEAR(warm.r, 50 + 127, 8);
    EXPECT_NEAR(warm.g, 50 + 72, 8);
    EXPECT_NEAR(warm.b, 50, 8);
    EXPECT_NEAR(hot.r, 50 + 127, 8);
    EXPECT_NEAR(hot.g, 50 + 127, 8);
    EXPECT_NEAR(hot.b, 50 + 127, 8);
    // The frame drawn across the corner is clipped; its first hot pixel lands inside.
    EXPECT_NEAR(colour_of(16, getpixel(target, 7, 6)).r, 50 + 127, 8);
    destroy_bitmap(frame);
    destroy_bitmap(target);
}

} // namespace
