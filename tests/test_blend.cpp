// Lighten, darken and dissolve blenders in 15, 16 and 24 bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "lighting/lighting_local.h"

#include <allegro/internal/aintern.h>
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

namespace {

// A bitmap of random pixels of the depth; with MASKED about a third are the mask colour.
BITMAP *random_bitmap(int depth, int w, int h, bool masked)
{
    BITMAP *b = create_bitmap_ex(depth, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(b, x, y,
                     masked && rand() % 3 == 0 ? bitmap_mask_color(b) : rand() & (depth == 16 ? 0xFFFF : 0x7FFF));
    return b;
}

// draw_trans_sprite under the dissolve blender, but the table is stepped for mask pixels too.
void dissolve_stepping_over_mask(BITMAP *target, BITMAP *sprite, int x, int y)
{
    int alpha = _blender_alpha;
    for (int i = 0; i < sprite->h; i++)
        for (int j = 0; j < sprite->w; j++) {
            int s = getpixel(sprite, j, i), tx = x + j, ty = y + i;
            unsigned long picked = dissolve_blender((unsigned long)s, 0, (unsigned long)alpha);
            if (s != bitmap_mask_color(sprite) && picked && tx >= 0 && ty >= 0 && tx < target->w && ty < target->h)
                putpixel(target, tx, ty, s);
        }
}

} // namespace

// The ground tile dissolving over a rising turret: the fast form gives the library's pixels
// at 15 and 16 bits, every alpha, inside, over the edges and under a reduced clip, and leaves
// the pattern where the library leaves it (the next sprite dissolves the same way); stepping
// the pattern over mask pixels as well is caught.
TEST(Blenders, DissolvedSpritesGiveTheLibrarysPixels)
{
    srand(8);
    const int W = 150, H = 110;
    // A ground tile has no mask pixels; the other sprite has many.
    for (int depth : {16, 15})
        for (bool masked : {false, true}) {
            BITMAP *sprite = random_bitmap(depth, 32, 32, masked);
            const int places[][2] = {{40, 30}, {-10, -7}, {W - 20, H - 5}, {W - 3, 50}, {-31, 20}, {60, -40}, {W, H}};
            for (bool reduced : {false, true})
                for (int alpha : {0, 1, 100, 128, 254, 255})
                    for (const auto &at : places) {
                        SCOPED_TRACE(testing::Message() << depth << " bits, alpha " << alpha << " at " << at[0] << ","
                                                        << at[1] << (reduced ? " reduced clip" : "")
                                                        << (masked ? ", masked" : ""));
                        BITMAP *library = random_bitmap(depth, W, H, false);
                        BITMAP *fast = create_bitmap_ex(depth, W, H);
                        blit(library, fast, 0, 0, 0, 0, W, H);
                        if (reduced) {
                            set_clip_rect(library, 9, 11, W - 14, H - 8);
                            set_clip_rect(fast, 9, 11, W - 14, H - 8);
                        }
                        set_dissolve_blender(0, 0, 0, alpha);
                        int start = rand() % 1024;
                        set_dissolve_position(start);
                        draw_trans_sprite(library, sprite, at[0], at[1]);
                        draw_trans_sprite(library, sprite, 50, 40);
                        set_dissolve_position(start);
                        EXPECT_EQ(dissolve_sprite(fast, sprite, at[0], at[1]), 1);
                        EXPECT_EQ(dissolve_sprite(fast, sprite, 50, 40), 1);
                        EXPECT_EQ(count_differences(library, fast), 0);
                        destroy_bitmap(fast);
                        destroy_bitmap(library);
                    }
            destroy_bitmap(sprite);
        }

    // The comparison is not blind.
    set_color_depth(16);
    BITMAP *sprite = random_bitmap(16, 32, 32, true);
    BITMAP *library = random_bitmap(16, 64, 64, false);
    BITMAP *wrong = create_bitmap_ex(16, 64, 64);
    blit(library, wrong, 0, 0, 0, 0, 64, 64);
    set_dissolve_blender(0, 0, 0, 128);
    set_dissolve_position(0);
    draw_trans_sprite(library, sprite, 10, 10);
    set_dissolve_position(0);
    dissolve_stepping_over_mask(wrong, sprite, 10, 10);
    EXPECT_GT(count_differences(library, wrong), 0) << "stepping over mask pixels passed";
    destroy_bitmap(wrong);
    destroy_bitmap(library);
    destroy_bitmap(sprite);

    // Another blender, or a sprite of another depth: the library draws.
    BITMAP *target = random_bitmap(16, 40, 40, false), *other = random_bitmap(15, 8, 8, true);
    set_trans_blender(0, 0, 0, 128);
    EXPECT_EQ(dissolve_sprite(target, other, 3, 3), 0);
    set_dissolve_blender(0, 0, 0, 128);
    EXPECT_EQ(dissolve_sprite(target, other, 3, 3), 0);
    destroy_bitmap(other);
    destroy_bitmap(target);
}
