// Lighten, darken and dissolve blenders in 15, 16 and 24 bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "lighting/lighting_local.h"
#include "support.h"

namespace {

struct blend_case {
    const char *name;
    BLENDER_FUNC blender;
    int depth;
    rgb8 source, existing;
    int alpha;
    rgb8 expected;
};

// 15- and 16-bit components keep only their top 5 (6 for green) bits, so
// the cases there use values that survive the round trip.
const blend_case blend_cases[] = {
    {"lighten24 full", lighten_blender24, 24, {128, 128, 128}, {10, 200, 30}, 255, {128, 200, 128}},
    {"lighten24 none", lighten_blender24, 24, {128, 128, 128}, {10, 200, 30}, 0, {10, 200, 30}},
    {"lighten24 half", lighten_blender24, 24, {128, 128, 128}, {0, 200, 0}, 127, {64, 200, 64}},
    {"darken24 full", darken_blender24, 24, {128, 128, 128}, {200, 100, 50}, 255, {128, 100, 50}},
    {"darken24 none", darken_blender24, 24, {128, 128, 128}, {200, 100, 50}, 0, {200, 100, 50}},
    {"lighten16 full", lighten_blender16, 16, {132, 130, 132}, {8, 203, 33}, 255, {132, 203, 132}},
    {"lighten16 none", lighten_blender16, 16, {132, 130, 132}, {8, 203, 33}, 0, {8, 203, 33}},
    {"darken16 full", darken_blender16, 16, {132, 130, 132}, {206, 101, 49}, 255, {132, 101, 49}},
    {"darken16 none", darken_blender16, 16, {132, 130, 132}, {206, 101, 49}, 0, {206, 101, 49}},
    {"lighten15 full", lighten_blender15, 15, {132, 132, 132}, {8, 206, 33}, 255, {132, 206, 132}},
    {"darken15 full", darken_blender15, 15, {132, 132, 132}, {206, 99, 49}, 255, {132, 99, 49}},
    {"darken15 none", darken_blender15, 15, {132, 132, 132}, {206, 99, 49}, 0, {206, 99, 49}},
};

} // namespace

TEST(Blenders, LightenAndDarkenMoveTowardTheComponentMaximumOrMinimum)
{
    use_screen_layout15();
    for (const blend_case &c : blend_cases) {
        SCOPED_TRACE(c.name);
        int x = makecol_depth(c.depth, c.source.r, c.source.g, c.source.b);
        int y = makecol_depth(c.depth, c.existing.r, c.existing.g, c.existing.b);
        rgb8 got = colour_of(c.depth, (int)c.blender(x, y, c.alpha));
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
    }
}

// The installers put the blenders in force for translucent drawing into a
// 24-bit bitmap, which is how the light pass uses them.
TEST(Blenders, InstalledBlendersApplyToTranslucentDrawing)
{
    BITMAP *b = create_bitmap_ex(24, 2, 1);
    putpixel(b, 0, 0, makecol24(10, 200, 30));
    putpixel(b, 1, 0, makecol24(200, 100, 50));

    set_lighten_blender(0, 0, 0, 255);
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    putpixel(b, 0, 0, makecol24(128, 128, 128));
    set_darken_blender(0, 0, 0, 255);
    putpixel(b, 1, 0, makecol24(128, 128, 128));
    solid_mode();

    rgb8 lit = colour_of(24, getpixel(b, 0, 0));
    rgb8 dark = colour_of(24, getpixel(b, 1, 0));
    EXPECT_EQ(lit.r, 128);
    EXPECT_EQ(lit.g, 200);
    EXPECT_EQ(lit.b, 128);
    EXPECT_EQ(dark.r, 128);
    EXPECT_EQ(dark.g, 100);
    EXPECT_EQ(dark.b, 50);
    destroy_bitmap(b);
}

TEST(Blenders, DissolvePicksSourceByAlphaInARepeatablePattern)
{
    const unsigned long source = 0x111111, existing = 0x222222;
    srand(7);
    set_dissolve_blender(0, 0, 0, 0);

    auto run = [&](unsigned long alpha, char *pattern) {
        set_dissolve_position(0);
        int taken = 0;
        for (int i = 0; i < 1024; i++) {
            unsigned long r = dissolve_blender(source, existing, alpha);
            EXPECT_TRUE(r == source || r == existing);
            pattern[i] = r == source;
            taken += pattern[i];
        }
        return taken;
    };

    char first[1024], second[1024];
    EXPECT_EQ(run(0, first), 0);
    EXPECT_GT(run(255, first), 1000);
    int half = run(128, first);
    EXPECT_GT(half, 400);
    EXPECT_LT(half, 624);
    EXPECT_EQ(run(128, second), half);
    EXPECT_EQ(memcmp(first, second, sizeof first), 0);

    // A second installation keeps the table: the same alpha gives the same pattern.
    set_dissolve_blender(0, 0, 0, 0);
    run(128, second);
    EXPECT_EQ(memcmp(first, second, sizeof first), 0);
}
