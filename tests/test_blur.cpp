// Smoothing of the light map: averages, visiting order, clipping, degenerate rectangles.
#include <gtest/gtest.h>

#include "lighting/lighting_local.h"
#include "support.h"

namespace {

struct bitmap_deleter {
    void operator()(BITMAP *b) const { destroy_bitmap(b); }
};
using bitmap_ptr = std::unique_ptr<BITMAP, bitmap_deleter>;

bitmap_ptr black_bitmap(int w, int h)
{
    bitmap_ptr b(create_bitmap_ex(24, w, h));
    clear_to_color(b.get(), 0);
    return b;
}

// Every pixel of b (as packed colours) equals the same pixel of a.
void expect_same_pixels(BITMAP *a, BITMAP *b)
{
    ASSERT_EQ(a->w, b->w);
    ASSERT_EQ(a->h, b->h);
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++)
            ASSERT_EQ(getpixel(a, x, y), getpixel(b, x, y)) << "at " << x << ", " << y;
}

// Fills b with a pattern that is different in every pixel and component.
void fill_pattern(BITMAP *b)
{
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            putpixel(b, x, y, makecol24((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * y * 13) & 255));
}

const int spot_reds[5][5] = {
    {0, 0, 12, 5, 2}, {0, 0, 51, 10, 2}, {12, 51, 71, 16, 4}, {5, 10, 16, 6, 2}, {2, 2, 4, 2, 1},
};

} // namespace

TEST(BlurRect, UniformAreaStaysUnchanged)
{
    bitmap_ptr b(create_bitmap_ex(24, 9, 7));
    int c = makecol24(90, 140, 33);
    clear_to_color(b.get(), c);
    blur_rect(b.get(), 0, 0, 8, 6);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++)
            ASSERT_EQ(getpixel(b.get(), x, y), c);
}

// The in-place order shows in the values: the pixel above the spot is
// visited first and the spot then sees its two new neighbours.  The spot
// lies inside a larger bitmap whose bright frame around the rectangle must
// be neither read nor written.
TEST(BlurRect, SingleSpotSpreadsInVisitingOrder)
{
    int frame = makecol24(250, 250, 250);
    bitmap_ptr b(create_bitmap_ex(24, 9, 9));
    clear_to_color(b.get(), frame);
    rectfill(b.get(), 2, 2, 6, 6, 0);
    putpixel(b.get(), 4, 4, makecol24(255, 0, 0));

    blur_rect(b.get(), 2, 2, 6, 6);

    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++) {
            int c = getpixel(b.get(), x, y);
            if (x < 2 || x > 6 || y < 2 || y > 6) {
                ASSERT_EQ(c, frame) << "outside at " << x << ", " << y;
                continue;
            }
            rgb8 rgb = colour_of(24, c);
            EXPECT_EQ(rgb.r, spot_reds[y - 2][x - 2]) << "at " << x - 2 << ", " << y - 2;
            EXPECT_EQ(rgb.g, 0);
            EXPECT_EQ(rgb.b, 0);
        }
}

TEST(BlurRect, CornersInAnyOrderGiveTheSameResult)
{
    const int corners[][4] = {{4, 4, 0, 0}, {0, 4, 4, 0}, {4, 0, 0, 4}};
    bitmap_ptr expected = black_bitmap(5, 5);
    fill_pattern(expected.get());
    blur_rect(expected.get(), 0, 0, 4, 4);

    for (const auto &c : corners) {
        SCOPED_TRACE(testing::Message() << c[0] << "," << c[1] << " " << c[2] << "," << c[3]);
        bitmap_ptr b = black_bitmap(5, 5);
        fill_pattern(b.get());
        blur_rect(b.get(), c[0], c[1], c[2], c[3]);
        expect_same_pixels(expected.get(), b.get());
    }
}

// A rectangle reaching beyond the bitmap is cut at its edges, which then
// average as edges (four and three samples), exactly as the clipped rectangle.
TEST(BlurRect, ClipsToTheBitmapAndTreatsTheCutAsTheEdge)
{
    const int rects[][4] = {{-3, -2, 6, 4}, {-10, -10, 40, 40}, {2, 1, 100, 3}};
    const int clipped[][4] = {{0, 0, 6, 4}, {0, 0, 7, 5}, {2, 1, 7, 3}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        bitmap_ptr expected = black_bitmap(8, 6);
        fill_pattern(expected.get());
        blur_rect(expected.get(), clipped[i][0], clipped[i][1], clipped[i][2], clipped[i][3]);

        bitmap_ptr b = black_bitmap(8, 6);
        fill_pattern(b.get());
        blur_rect(b.get(), rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
        expect_same_pixels(expected.get(), b.get());
    }
}

// Rectangles that are narrower or lower than two pixels after clipping, or
// wholly outside, leave the bitmap alone and touch nothing beyond it (the
// ones at the last row and column would read past the pixel data).
TEST(BlurRect, DegenerateOrOutsideRectanglesChangeNothing)
{
    const int rects[][4] = {
        {7, 5, 12, 9},   // one pixel left after clipping, in the last corner
        {7, 0, 7, 5},    // one column wide, the last one
        {0, 5, 7, 5},    // one row high, the last one
        {3, 2, 3, 2},    // a single pixel
        {20, 20, 30, 30}, // wholly outside, beyond the far corner
        {-9, -9, -1, -1}, // wholly outside, before the origin
        {-5, 2, -1, 4},  // wholly left of the bitmap
    };
    for (const auto &r : rects) {
        SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << " " << r[2] << "," << r[3]);
        bitmap_ptr expected = black_bitmap(8, 6);
        fill_pattern(expected.get());
        bitmap_ptr b = black_bitmap(8, 6);
        fill_pattern(b.get());
        blur_rect(b.get(), r[0], r[1], r[2], r[3]);
        expect_same_pixels(expected.get(), b.get());
    }
}
