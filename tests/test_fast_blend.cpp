// Fast blending: added sprites, flame images (prepared or not), translucent circles and rings against the library's own drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "draw/draw_local.h"

#include <allegro/internal/aintern.h>
#include "support.h"

namespace {

const int W = 203, H = 157;

// The background and the two pictures compared: one drawn by the library,
// one by the fast form, both from the same random pixels.
struct pair_of_targets {
    BITMAP *library, *fast;
};

int random_pixel(int depth)
{
    return (rand() ^ (rand() & 0xFFFF) << 7) & (depth == 16 ? 0xFFFF : 0x7FFF);
}

pair_of_targets random_targets(int depth)
{
    pair_of_targets p = {create_bitmap_ex(depth, W, H), create_bitmap_ex(depth, W, H)};
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            putpixel(p.library, x, y, random_pixel(depth));
    blit(p.library, p.fast, 0, 0, 0, 0, W, H);
    return p;
}

void destroy_targets(pair_of_targets &p)
{
    destroy_bitmap(p.library);
    destroy_bitmap(p.fast);
}

// The number of pixels that differ, with the first one described.
int differences(BITMAP *a, BITMAP *b, std::string *first)
{
    int n = 0;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++) {
            int p = getpixel(a, x, y), q = getpixel(b, x, y);
            if (p != q && n++ == 0)
                *first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " +
                         std::to_string(p) + " against " + std::to_string(q);
        }
    return n;
}

#define EXPECT_SAME_PIXELS(a, b)                                                                   \
    do {                                                                                           \
        std::string first;                                                                         \
        int n = differences(a, b, &first);                                                         \
        EXPECT_EQ(n, 0) << "first " << first;                                                      \
    } while (0)

// The clip rectangles a picture meets: the whole target, and a smaller one.
void set_clip(BITMAP *b, bool reduced)
{
    if (reduced)
        set_clip_rect(b, 13, 17, W - 21, H - 10);
    else
        set_clip_rect(b, 0, 0, W - 1, H - 1);
}

// Places for a w x h picture: inside, over each corner and edge, half out, gone.
std::vector<std::pair<int, int>> places(int w, int h)
{
    return {{40, 30},          {-w / 2, -h / 2},    {W - w / 2, -h / 3}, {-w / 3, H - h / 2},
            {W - w / 2, H - 9}, {W / 2 - w / 2, -7}, {-5, H / 2 - h / 2}, {W - 3, 20},
            {8, H - 1},        {-w, 10},            {W + 4, H + 4},      {15, 18}};
}

// The real explosion frames of the game at the current colour depth.
DATAFILE *load_explosions()
{
    std::string path = std::string(data_dir()) + "/explode.dat";
    return load_datafile(path.c_str());
}

// A sprite of random colours with about a third mask pixels.
BITMAP *masked_sprite(int depth, int w, int h)
{
    BITMAP *s = create_bitmap_ex(depth, w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            putpixel(s, x, y, rand() % 3 == 0 ? bitmap_mask_color(s) : random_pixel(depth));
    return s;
}

struct layout_case {
    int depth;
    bool screen_layout; // the X11 screen's field order, else the library's own
};

const layout_case layouts[] = {{16, true}, {16, false}, {15, true}, {15, false}};

// The forms of the kernels: plain, SSE2, and AVX2 where the processor has it (else SSE2 again).
enum form { PLAIN, SSE2, AVX2 };

// Every case runs at both depths, in both field orders, in every form.
class FastBlend : public ::testing::TestWithParam<std::tuple<layout_case, form>> {
protected:
    void SetUp() override
    {
        layout_case l = std::get<0>(GetParam());
        saved16[0] = _rgb_r_shift_16;
        saved16[1] = _rgb_g_shift_16;
        saved16[2] = _rgb_b_shift_16;
        saved15[0] = _rgb_r_shift_15;
        saved15[1] = _rgb_g_shift_15;
        saved15[2] = _rgb_b_shift_15;
        if (l.screen_layout) {
            use_screen_layout16();
            use_screen_layout15();
        } else {
            _rgb_r_shift_16 = 0;
            _rgb_g_shift_16 = 5;
            _rgb_b_shift_16 = 11;
            _rgb_r_shift_15 = 0;
            _rgb_g_shift_15 = 5;
            _rgb_b_shift_15 = 10;
        }
        depth = l.depth;
        set_color_depth(depth);
        blend_use_sse2(std::get<1>(GetParam()) != PLAIN);
        blend_use_avx2(std::get<1>(GetParam()) == AVX2);
        srand(17 + depth);
    }

    void TearDown() override
    {
        solid_mode();
        blend_use_sse2(1);
        blend_use_avx2(1);
        set_color_depth(16);
        _rgb_r_shift_16 = saved16[0];
        _rgb_g_shift_16 = saved16[1];
        _rgb_b_shift_16 = saved16[2];
        _rgb_r_shift_15 = saved15[0];
        _rgb_g_shift_15 = saved15[1];
        _rgb_b_shift_15 = saved15[2];
    }

    // Draws a sprite at every place and clip, library against fast form.
    void check_sprite(BITMAP *sprite, int alpha)
    {
        for (bool reduced : {false, true})
            for (auto at : places(sprite->w, sprite->h)) {
                SCOPED_TRACE(testing::Message() << "alpha " << alpha << " at " << at.first << ","
                                                << at.second << (reduced ? " reduced clip" : ""));
                pair_of_targets p = random_targets(depth);
                set_clip(p.library, reduced);
                set_clip(p.fast, reduced);
                set_add_blender(0, 0, 0, alpha);
                draw_trans_sprite(p.library, sprite, at.first, at.second);
                EXPECT_EQ(blend_add_sprite(p.fast, sprite, at.first, at.second), 1);
                EXPECT_SAME_PIXELS(p.library, p.fast);
                destroy_targets(p);
            }
    }

    int depth = 16;
    int saved16[3], saved15[3];
};

TEST_P(FastBlend, AddedSpritesGiveTheLibrarysPixels)
{
    DATAFILE *explosions = load_explosions();
    ASSERT_NE(explosions, nullptr);
    for (int age : {0, 7, 15, 29}) {
        BITMAP *frame = static_cast<BITMAP *>(explosions[age].dat);
        ASSERT_EQ(bitmap_color_depth(frame), depth);
        check_sprite(frame, 223);
    }
    unload_datafile(explosions);

    BITMAP *sprite = masked_sprite(depth, 37, 29);
    for (int alpha : {223, 255, 0, rand() % 256, rand() % 256})
        check_sprite(sprite, alpha);
    destroy_bitmap(sprite);
}

TEST_P(FastBlend, FlameImagesGiveTheLibrarysPixels)
{
    static BITMAP *frames[8];
    ASSERT_EQ(make_fire_frames(frames, 8, 64, 64, 4, 48, 8, nullptr), 0);
    make_fire_palette();
    // A palette of random colours as well, so every field value is added.
    int palette[256];
    for (int &c : palette)
        c = random_pixel(depth);
    for (const int *colours : {(const int *)fire_palette, (const int *)palette})
        for (int f : {0, 5})
            for (bool reduced : {false, true})
                for (auto at : places(64, 64)) {
                    SCOPED_TRACE(testing::Message() << "frame " << f << " at " << at.first << ","
                                                    << at.second << (reduced ? " reduced clip" : ""));
                    pair_of_targets p = random_targets(depth);
                    set_clip(p.library, reduced);
                    set_clip(p.fast, reduced);
                    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
                    set_add_blender(0, 0, 0, 255);
                    for (int i = 0; i < 64; i++)
                        for (int j = 0; j < 64; j++)
                            putpixel(p.library, at.first + j, at.second + i, colours[frames[f]->line[i][j]]);
                    EXPECT_EQ(blend_add_image(p.fast, frames[f], at.first, at.second, colours), 1);
                    solid_mode();
                    EXPECT_SAME_PIXELS(p.library, p.fast);
                    destroy_targets(p);
                }
    for (BITMAP *&b : frames)
        destroy_bitmap(b);
}

TEST_P(FastBlend, TranslucentCirclesGiveTheLibrarysPixels)
{
    struct circle {
        int x, y, radius, alpha;
    };
    std::vector<circle> circles;
    for (int r = 0; r <= 70; r++)
        circles.push_back({rand() % W, rand() % H, r, rand() % 256});
    for (int alpha : {0, 128, 223, 255})
        circles.push_back({W / 2, H / 2, 30, alpha});
    // Puffs of smoke's sizes, most of them inside the clip.
    for (int r = 7; r <= 14; r++)
        circles.push_back({13 * r - 60, 40 + (r % 3) * 30, r, 15 * r - 40});
    // Over the corners and edges, and a radius the shape table does not hold.
    circles.push_back({0, 0, 25, 77});
    circles.push_back({W - 1, H - 1, 40, 200});
    circles.push_back({W + 10, H / 2, 12, 150});
    circles.push_back({W / 2, -30, 31, 90});
    circles.push_back({W / 2, H / 2, 300, 100});

    for (bool reduced : {false, true}) {
        pair_of_targets p = random_targets(depth);
        // Views are sub-bitmaps of the back buffer: draw into ones of each.
        BITMAP *library = create_sub_bitmap(p.library, 3, 2, W - 5, H - 3);
        BITMAP *fast = create_sub_bitmap(p.fast, 3, 2, W - 5, H - 3);
        if (reduced) {
            set_clip_rect(library, 10, 12, W - 30, H - 25);
            set_clip_rect(fast, 10, 12, W - 30, H - 25);
        }
        drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
        set_trans_blender(0, 0, 0, 0);
        int fast_ones = 0;
        for (const circle &c : circles) {
            int colour = random_pixel(depth);
            _blender_alpha = c.alpha;
            circlefill(library, c.x, c.y, c.radius, colour);
            fast_ones += blend_circlefill(fast, c.x, c.y, c.radius, colour);
        }
        solid_mode();
        EXPECT_SAME_PIXELS(p.library, p.fast);
        // Only the largest circle and, in the plain form, the smallest ones go to the library.
        EXPECT_GE(fast_ones, (int)circles.size() - 8);
        destroy_bitmap(library);
        destroy_bitmap(fast);
        destroy_targets(p);
    }
}

// The explosion and fire frames are worked out once, when they are loaded and
// made; drawn prepared they give the library's pixels at every place and clip.
// A prepared picture drawn at another alpha or through another palette, and
// one prepared again after a change, give them too.
TEST_P(FastBlend, PreparedPicturesGiveTheLibrarysPixels)
{
    DATAFILE *explosions = load_explosions();
    ASSERT_NE(explosions, nullptr);
    static BITMAP *flames[4];
    ASSERT_EQ(make_fire_frames(flames, 4, 64, 64, 4, 48, 8, nullptr), 0);
    make_fire_palette();
    int other_palette[256];
    for (int &c : other_palette)
        c = random_pixel(depth);
    blend_forget_prepared();
    for (int age : {3, 14, 27})
        EXPECT_EQ(blend_prepare_sprite(static_cast<BITMAP *>(explosions[age].dat), 223), 1);
    for (BITMAP *f : flames)
        EXPECT_EQ(blend_prepare_image(f, fire_palette, 255), 1);

    for (int age : {3, 14, 27})
        for (int alpha : {223, 200}) {
            SCOPED_TRACE(testing::Message() << "explosion " << age);
            check_sprite(static_cast<BITMAP *>(explosions[age].dat), alpha);
        }
    for (const int *colours : {(const int *)fire_palette, (const int *)other_palette})
        for (int f : {0, 3})
            for (bool reduced : {false, true})
                for (auto at : places(64, 64)) {
                    SCOPED_TRACE(testing::Message() << "flame " << f << " at " << at.first << "," << at.second
                                                    << (reduced ? " reduced clip" : ""));
                    pair_of_targets p = random_targets(depth);
                    set_clip(p.library, reduced);
                    set_clip(p.fast, reduced);
                    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
                    set_add_blender(0, 0, 0, 255);
                    for (int i = 0; i < 64; i++)
                        for (int j = 0; j < 64; j++)
                            putpixel(p.library, at.first + j, at.second + i, colours[flames[f]->line[i][j]]);
                    EXPECT_EQ(blend_add_image(p.fast, flames[f], at.first, at.second, colours), 1);
                    solid_mode();
                    EXPECT_SAME_PIXELS(p.library, p.fast);
                    destroy_targets(p);
                }

    // A sprite changed and prepared again.
    BITMAP *sprite = masked_sprite(depth, 45, 23);
    EXPECT_EQ(blend_prepare_sprite(sprite, 223), 1);
    for (int x = 0; x < 45; x++)
        putpixel(sprite, x, 7, random_pixel(depth));
    EXPECT_EQ(blend_prepare_sprite(sprite, 223), 1);
    check_sprite(sprite, 223);

    blend_forget_prepared();
    destroy_bitmap(sprite);
    for (BITMAP *&f : flames)
        destroy_bitmap(f);
    unload_datafile(explosions);
}

TEST_P(FastBlend, TranslucentRingsGiveTheLibrarysPixels)
{
    struct ring {
        int x, y, radius, alpha;
    };
    std::vector<ring> rings;
    for (int r = 0; r <= 70; r++)
        rings.push_back({rand() % W, rand() % H, r, rand() % 256});
    for (int alpha : {0, 4, 128, 251, 255})
        rings.push_back({W / 2, H / 2, 20, alpha});
    // Over the corners and edges, beyond the bitmap, and a radius the shape table does not hold.
    rings.push_back({0, 0, 25, 77});
    rings.push_back({W - 1, H - 1, 40, 200});
    rings.push_back({W + 10, H / 2, 12, 150});
    rings.push_back({W / 2, -30, 31, 90});
    rings.push_back({W / 2, H / 2, 300, 100});

    for (bool reduced : {false, true}) {
        pair_of_targets p = random_targets(depth);
        BITMAP *library = create_sub_bitmap(p.library, 3, 2, W - 5, H - 3);
        BITMAP *fast = create_sub_bitmap(p.fast, 3, 2, W - 5, H - 3);
        if (reduced) {
            set_clip_rect(library, 10, 12, W - 30, H - 25);
            set_clip_rect(fast, 10, 12, W - 30, H - 25);
        }
        drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
        set_trans_blender(0, 0, 0, 0);
        int fast_ones = 0;
        for (const ring &c : rings) {
            int colour = random_pixel(depth);
            _blender_alpha = c.alpha;
            circle(library, c.x, c.y, c.radius, colour);
            fast_ones += blend_circle(fast, c.x, c.y, c.radius, colour);
        }
        solid_mode();
        EXPECT_SAME_PIXELS(p.library, p.fast);
        // Only the largest ring goes to the library.
        EXPECT_EQ(fast_ones, (int)rings.size() - 1);
        destroy_bitmap(library);
        destroy_bitmap(fast);
        destroy_targets(p);
    }
}

// The AVX2 add of thirty-two pixels at a time gives the library's fields for
// every pair of field values, in every layout and at every alpha tried; a form
// that widens the fields without the library's repeat of their top bits
// differs, so the comparison is not blind.
TEST_P(FastBlend, WideAddGivesTheLibrarysFieldsForEveryPair)
{
    if (std::get<1>(GetParam()) != AVX2)
        GTEST_SKIP() << "the AVX2 form alone";
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    for (int alpha : {0, 1, 77, 128, 200, 223, 254, 255}) {
        set_add_blender(0, 0, 0, alpha);
        int exact = blend_wide_add_differences(depth, alpha, 1);
        if (exact < 0)
            GTEST_SKIP() << "no AVX2 here";
        EXPECT_EQ(exact, 0) << "alpha " << alpha;
        // From alpha 8 a source adds something, and the wrong form shows.
        if (alpha >= 8) {
            EXPECT_GT(blend_wide_add_differences(depth, alpha, 0), 0) << "alpha " << alpha;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndForms, FastBlend,
                         ::testing::Combine(::testing::ValuesIn(layouts), ::testing::Values(PLAIN, SSE2, AVX2)));

// Adds like the library but saturates the narrow fields: close, but wrong.
void plain_saturating_add(BITMAP *target, BITMAP *sprite, int x, int y, int alpha)
{
    for (int i = 0; i < sprite->h; i++)
        for (int j = 0; j < sprite->w; j++) {
            int s = getpixel(sprite, j, i);
            int tx = x + j, ty = y + i;
            if (s == bitmap_mask_color(sprite) || tx < 0 || ty < 0 || tx >= target->w || ty >= target->h)
                continue;
            int d = getpixel(target, tx, ty);
            int r = getr16(d) / 8 + getr16(s) / 8 * alpha / 256;
            int g = getg16(d) / 4 + getg16(s) / 4 * alpha / 256;
            int b = getb16(d) / 8 + getb16(s) / 8 * alpha / 256;
            putpixel(target, tx, ty,
                     makecol16(std::min(r, 31) * 8, std::min(g, 63) * 4, std::min(b, 31) * 8));
        }
}

// The comparison is not blind: a plain saturating add and the wrong frame are both caught.
TEST(FastBlendCheck, CatchesAWrongRuleAndAWrongFrame)
{
    srand(5);
    set_color_depth(16);
    use_screen_layout16();
    DATAFILE *explosions = load_explosions();
    ASSERT_NE(explosions, nullptr);
    BITMAP *frame = static_cast<BITMAP *>(explosions[10].dat);
    BITMAP *next = static_cast<BITMAP *>(explosions[11].dat);
    std::string first;

    pair_of_targets p = random_targets(16);
    set_add_blender(0, 0, 0, 223);
    draw_trans_sprite(p.library, frame, 40, 20);
    plain_saturating_add(p.fast, frame, 40, 20, 223);
    EXPECT_GT(differences(p.library, p.fast, &first), 0) << "a plain saturating add passed";
    destroy_targets(p);

    p = random_targets(16);
    draw_trans_sprite(p.library, frame, 40, 20);
    blend_add_sprite(p.fast, next, 40, 20);
    EXPECT_GT(differences(p.library, p.fast, &first), 0) << "the next frame passed";
    destroy_targets(p);
    unload_datafile(explosions);
}

// A ring one pixel larger, or one blended by the plain rule with the step count of the
// next alpha, does not pass the comparison.
TEST(FastBlendCheck, CatchesAWrongRing)
{
    srand(6);
    set_color_depth(16);
    use_screen_layout16();
    std::string first;
    drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
    set_trans_blender(0, 0, 0, 0);
    pair_of_targets p = random_targets(16);
    _blender_alpha = 130;
    circle(p.library, 90, 70, 30, 0xF81F);
    blend_circle(p.fast, 90, 70, 31, 0xF81F);
    EXPECT_GT(differences(p.library, p.fast, &first), 0) << "the larger ring passed";
    destroy_targets(p);

    p = random_targets(16);
    _blender_alpha = 130;
    circle(p.library, 90, 70, 30, 0xF81F);
    _blender_alpha = 138;
    blend_circle(p.fast, 90, 70, 30, 0xF81F);
    EXPECT_GT(differences(p.library, p.fast, &first), 0) << "the ring of the next alpha passed";
    destroy_targets(p);
    solid_mode();
}

// Where the target, the sprite, the blender or the drawing mode is not the
// expected one, the library draws, and the pixels are its own.
TEST(FastBlendCheck, HandsUnexpectedWorkToTheLibrary)
{
    srand(9);
    set_color_depth(16);
    use_screen_layout16();
    enum What { SPRITE, OTHER_DEPTH_SPRITE, IMAGE, CIRCLE, RING };
    struct {
        const char *name;
        What what;
        int depth;
        void (*blender)(int, int, int, int);
        int mode;
    } cases[] = {
        {"sprite under the translucent blender", SPRITE, 16, set_trans_blender, DRAW_MODE_TRANS},
        {"sprite of another depth", OTHER_DEPTH_SPRITE, 16, set_add_blender, DRAW_MODE_TRANS},
        {"sprite on 24 bits", SPRITE, 24, set_add_blender, DRAW_MODE_TRANS},
        {"image in solid mode", IMAGE, 16, set_add_blender, DRAW_MODE_SOLID},
        {"image under the translucent blender", IMAGE, 16, set_trans_blender, DRAW_MODE_TRANS},
        {"circle under the additive blender", CIRCLE, 16, set_add_blender, DRAW_MODE_TRANS},
        {"circle in solid mode", CIRCLE, 16, set_trans_blender, DRAW_MODE_SOLID},
        {"circle on 24 bits", CIRCLE, 24, set_trans_blender, DRAW_MODE_TRANS},
        {"ring under the additive blender", RING, 16, set_add_blender, DRAW_MODE_TRANS},
        {"ring in solid mode", RING, 16, set_trans_blender, DRAW_MODE_SOLID},
        {"ring on 24 bits", RING, 24, set_trans_blender, DRAW_MODE_TRANS},
    };
    int palette[256];
    for (int &c : palette)
        c = random_pixel(16);
    BITMAP *image = create_bitmap_ex(8, 16, 16);
    for (int i = 0; i < 16 * 16; i++)
        image->line[i / 16][i % 16] = (unsigned char)rand();

    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        BITMAP *sprite = masked_sprite(c.what == OTHER_DEPTH_SPRITE ? 15 : c.depth, 20, 20);
        BITMAP *library = create_bitmap_ex(c.depth, 40, 40), *fast = create_bitmap_ex(c.depth, 40, 40);
        for (int i = 0; i < 40 * 40; i++)
            putpixel(library, i % 40, i / 40, rand() & 0xFFFF);
        blit(library, fast, 0, 0, 0, 0, 40, 40);
        c.blender(0, 0, 0, 200);
        drawing_mode(c.mode, nullptr, 0, 0);
        int drew = 1;
        switch (c.what) {
        case SPRITE:
        case OTHER_DEPTH_SPRITE:
            draw_trans_sprite(library, sprite, 3, 4);
            drew = blend_add_sprite(fast, sprite, 3, 4);
            break;
        case IMAGE:
            for (int i = 0; i < 16 * 16; i++)
                putpixel(library, 5 + i % 16, 6 + i / 16, palette[image->line[i / 16][i % 16]]);
            drew = blend_add_image(fast, image, 5, 6, palette);
            break;
        case CIRCLE:
            circlefill(library, 19, 18, 12, palette[7]);
            drew = blend_circlefill(fast, 19, 18, 12, palette[7]);
            break;
        case RING:
            circle(library, 19, 18, 12, palette[7]);
            drew = blend_circle(fast, 19, 18, 12, palette[7]);
            break;
        }
        solid_mode();
        EXPECT_EQ(drew, 0);
        EXPECT_SAME_PIXELS(library, fast);
        destroy_bitmap(fast);
        destroy_bitmap(library);
        destroy_bitmap(sprite);
    }
    destroy_bitmap(image);
}

} // namespace
