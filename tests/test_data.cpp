// Generated game data: object counts, types and sizes, seamless ground tiles, explosion fade, samples and the default map.
#include "main/main_local.h"
#include "system/system_local.h"
#include "support.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// Loads the generated datafiles once, in 24-bit so that colours compare exactly.
class GeneratedData : public ::testing::Test {
protected:
    // set_color_depth is global and sets the format the datafiles' bitmaps take on load, so it is
    // set before the loads and put back to 16 after them.
    static void SetUpTestSuite()
    {
        set_color_depth(24);
        land = load_datafile((std::string(data_dir()) + "/land.dat").c_str());
        explode = load_datafile((std::string(data_dir()) + "/explode.dat").c_str());
        samples = load_datafile((std::string(data_dir()) + "/samples.dat").c_str());
        set_color_depth(16);
    }
    static void TearDownTestSuite()
    {
        for (DATAFILE *d : {land, explode, samples})
            if (d)
                unload_datafile(d);
        // Resetting the pointers keeps a later suite from unloading them again.
        land = explode = samples = nullptr;
    }
    // A missing file fails each test here rather than letting it index a null datafile.
    void SetUp() override
    {
        ASSERT_NE(land, nullptr) << "land.dat missing in " << data_dir();
        ASSERT_NE(explode, nullptr) << "explode.dat missing in " << data_dir();
        ASSERT_NE(samples, nullptr) << "samples.dat missing in " << data_dir();
    }
    // code is the object's index in land.dat and is not range-checked.
    static BITMAP *tile(int code) { return static_cast<BITMAP *>(land[code].dat); }

    static DATAFILE *land, *explode, *samples;
};

DATAFILE *GeneratedData::land, *GeneratedData::explode, *GeneratedData::samples;

// The raw value is read in the bitmap's own depth, so pixels of any two bitmaps can be compared as
// rgb8.
rgb8 pixel(BITMAP *b, int x, int y)
{
    return colour_of(bitmap_color_depth(b), getpixel(b, x, y));
}

// Sum of the three channel differences, 0 to 765; (10, 20, 30) against (0, 20, 40) gives 20.
int difference(rgb8 a, rgb8 b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Mean channel value over every pixel, 0 to 255.
double brightness(BITMAP *b)
{
    double sum = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++) {
            rgb8 c = pixel(b, x, y);
            sum += c.r + c.g + c.b;
        }
    return sum / (3.0 * b->w * b->h);
}

// Mean colour jump between column a of one tile and column b of another (or the same).
double column_jump(BITMAP *left, int a, BITMAP *right, int b)
{
    // The loop reads 32 rows, so both bitmaps must be at least 32 pixels high.
    double sum = 0;
    for (int y = 0; y < 32; y++)
        sum += difference(pixel(left, a, y), pixel(right, b, y));
    return sum / 32;
}

double row_jump(BITMAP *top, int a, BITMAP *bottom, int b)
{
    double sum = 0;
    for (int x = 0; x < 32; x++)
        sum += difference(pixel(top, x, a), pixel(bottom, x, b));
    return sum / 32;
}

// The tile drawn for four corner terrains (0 green, 1 sand, 2 water).
int blend_code(int tl, int tr, int bl, int br)
{
    // The corners form a base-3 number, top-left most significant, offset by 25, giving codes 25
    // to 105: all green is 25, all sand 25 + 27 + 9 + 3 + 1 = 65, all water 105.
    return 25 + 27 * tl + 9 * tr + 3 * bl + br;
}

} // namespace

TEST_F(GeneratedData, EveryDatafileHoldsItsObjectsInTypeAndSize)
{
    char why[128] = "";
    // check_datafile must return -1; otherwise the test prints why.
    EXPECT_EQ(datafile_count(land), 106);
    EXPECT_EQ(check_datafile(land, 106, 32, 32, why, sizeof why), -1) << why;
    EXPECT_EQ(datafile_count(explode), 30);
    EXPECT_EQ(check_datafile(explode, 30, 120, 120, why, sizeof why), -1) << why;
    ASSERT_EQ(datafile_count(samples), SAMPLE_COUNT);
    for (int i = 0; i < SAMPLE_COUNT; i++) {
        ASSERT_EQ(samples[i].type, DAT_SAMPLE) << "sample " << i;
        const SAMPLE *s = static_cast<const SAMPLE *>(samples[i].dat);
        // Length in seconds is frames over rate: 11025 frames at 22050 Hz give 0.5.
        double seconds = double(s->len) / s->freq;
        EXPECT_GE(seconds, 0.1) << "sample " << i;
        EXPECT_LE(seconds, 2.0) << "sample " << i << " should be short";
    }
}

TEST_F(GeneratedData, SamplesAreDistinctAndNotSilent)
{
    for (int i = 0; i < SAMPLE_COUNT; i++) {
        const SAMPLE *a = static_cast<const SAMPLE *>(samples[i].dat);
        // The data is read as unsigned 16-bit values with silence at 0x8000, so the peak is the
        // largest distance from that midpoint.
        const unsigned short *pa = static_cast<const unsigned short *>(a->data);
        int peak = 0;
        for (unsigned long k = 0; k < a->len; k++)
            peak = std::max(peak, std::abs(int(pa[k]) - 0x8000));
        EXPECT_GT(peak, 4000) << "sample " << i << " is nearly silent";
        for (int j = 0; j < i; j++) {
            const SAMPLE *b = static_cast<const SAMPLE *>(samples[j].dat);
            bool same = a->len == b->len && a->bits == b->bits &&
                        memcmp(a->data, b->data, a->len * (a->bits / 8)) == 0;
            EXPECT_FALSE(same) << "samples " << j << " and " << i << " are identical";
        }
    }
}

TEST_F(GeneratedData, UniformBlendsAreTheBaseTilesAndBaseTilesWrap)
{
    // Each pair is a uniform blend code from blend_code and the base tile it must equal pixel for
    // pixel.
    const int uniform[3][2] = {{25, 2}, {65, 6}, {105, 10}};
    for (const auto &u : uniform) {
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++)
                ASSERT_EQ(getpixel(tile(u[0]), x, y), getpixel(tile(u[1]), x, y))
                    << "tile " << u[0] << " differs from " << u[1] << " at " << x << "," << y;
        BITMAP *b = tile(u[1]);
        // The jump from the last column to the first, as when the tile repeats, may be at most
        // twice the jump between the middle columns plus 10.
        double inner = column_jump(b, 15, b, 16);
        EXPECT_LE(column_jump(b, 31, b, 0), 2 * inner + 10) << "tile " << u[1] << " does not wrap left-right";
        EXPECT_LE(row_jump(b, 31, b, 0), 2 * row_jump(b, 15, b, 16) + 10) << "tile " << u[1] << " does not wrap top-bottom";
    }
}

/*
 * Two blend tiles side by side share two corners.  Across their joint the
 * colours must change no more than they do between neighbouring columns inside
 * a tile; a blend drawn with the corners swapped or with noise that does not
 * wrap shows up here as a jump.
 */
TEST_F(GeneratedData, NeighbouringBlendsMeetWithoutASeam)
{
    // The allowance comes from the mean jump between neighbouring columns over all 81 blends, 31
    // pairs each.
    double worst_h = 0, worst_v = 0, inner_total = 0;
    int inner_count = 0;
    for (int code = 25; code <= 105; code++)
        for (int x = 0; x < 31; x++, inner_count++)
            inner_total += column_jump(tile(code), x, tile(code), x + 1);
    double inner = inner_total / inner_count;

    for (int a = 0; a < 81; a++) {
        // a is split into base-3 digits in blend_code's order: a = 34 gives tl 1, tr 0, bl 2, br
        // 1.
        int tl = a / 27, tr = a / 9 % 3, bl = a / 3 % 3, br = a % 3;
        // e and f are the neighbour's two free corners, so each tile meets 9 right and 9 lower
        // neighbours.
        for (int e = 0; e < 3; e++)
            for (int f = 0; f < 3; f++) {
                // Right neighbour: its left corners are our right corners.
                double h = column_jump(tile(blend_code(tl, tr, bl, br)), 31, tile(blend_code(tr, e, br, f)), 0);
                // Lower neighbour: its top corners are our bottom corners.
                double v = row_jump(tile(blend_code(tl, tr, bl, br)), 31, tile(blend_code(bl, br, e, f)), 0);
                worst_h = std::max(worst_h, h);
                worst_v = std::max(worst_v, v);
            }
    }
    EXPECT_LE(worst_h, 3 * inner + 20) << "inner column jump " << inner;
    EXPECT_LE(worst_v, 3 * inner + 20) << "inner column jump " << inner;
}

TEST_F(GeneratedData, DamageLeavesTheTileEdgeOfItsBase)
{
    // Each pair is a damaged tile and its base; their outer rows and columns must match exactly,
    // and more than 128 of the 256 centre pixels must differ by over 30.
    const int damaged[][2] = {{3, 2}, {4, 2}, {7, 6}, {8, 6}, {22, 21}, {24, 23}};
    for (const auto &d : damaged) {
        BITMAP *hurt = tile(d[0]), *base = tile(d[1]);
        for (int i = 0; i < 32; i++)
            for (int e : {0, 31}) {
                ASSERT_EQ(getpixel(hurt, i, e), getpixel(base, i, e)) << "tile " << d[0] << " edge at " << i << "," << e;
                ASSERT_EQ(getpixel(hurt, e, i), getpixel(base, e, i)) << "tile " << d[0] << " edge at " << e << "," << i;
            }
        int changed = 0;
        for (int y = 8; y < 24; y++)
            for (int x = 8; x < 24; x++)
                changed += difference(pixel(hurt, x, y), pixel(base, x, y)) > 30;
        EXPECT_GT(changed, 128) << "tile " << d[0] << " shows too little damage";
    }
}

TEST_F(GeneratedData, SingleTilesAreAllDifferent)
{
    // Each pair among tiles 0 to 24 must differ by more than 20 per pixel on average over the 1024
    // pixels.
    for (int a = 0; a <= 24; a++)
        for (int b = 0; b < a; b++) {
            double sum = 0;
            for (int y = 0; y < 32; y++)
                for (int x = 0; x < 32; x++)
                    sum += difference(pixel(tile(a), x, y), pixel(tile(b), x, y));
            EXPECT_GT(sum / 1024, 20) << "tiles " << b << " and " << a << " look alike";
        }
}

TEST_F(GeneratedData, ExplosionFlaresThenFadesOnBlack)
{
    double level[30];
    for (int k = 0; k < 30; k++) {
        BITMAP *f = static_cast<BITMAP *>(explode[k].dat);
        level[k] = brightness(f);
        // Rows and columns 0 and 119 are sampled every 7 pixels.
        for (int c : {0, 119})
            for (int i = 0; i < 120; i += 7) {
                EXPECT_EQ(difference(pixel(f, c, i), {0, 0, 0}), 0) << "frame " << k << " edge not black";
                EXPECT_EQ(difference(pixel(f, i, c), {0, 0, 0}), 0) << "frame " << k << " edge not black";
            }
    }
    // peak is the first frame with the highest brightness and must lie from 1 to 11; after it a
    // frame may gain at most 0.5, and the last must be below a twentieth of the peak.
    int peak = 0;
    for (int k = 1; k < 30; k++)
        if (level[k] > level[peak])
            peak = k;
    EXPECT_GT(peak, 0) << "the fireball should grow before it fades";
    EXPECT_LT(peak, 12);
    for (int k = peak + 1; k < 30; k++)
        EXPECT_LE(level[k], level[k - 1] + 0.5) << "frame " << k << " brighter than the one before";
    EXPECT_LT(level[29], level[peak] / 20);
}

TEST(DefaultMap, TrueColourImageUsingEveryLegendColourAndNothingElse)
{
    static const int legend[][3] = {
        {0, 255, 0},    {255, 255, 128}, {255, 255, 0}, {0, 0, 255},     {0, 0, 128},
        {128, 128, 128}, {128, 64, 0},   {96, 96, 96},  {64, 64, 64},    {191, 0, 0},
        {0, 0, 0},      {32, 32, 32},    {64, 0, 0},    {160, 80, 0},    {140, 70, 0},
        {0, 128, 0},    {255, 0, 0},     {64, 0, 255},  {255, 0, 128},   {128, 128, 255}};
    const int n = sizeof legend / sizeof legend[0];
    // With conversion off the bitmap keeps the file's depth, so the 24-bit check holds for the
    // file itself; conversion is restored before any assertion can return.
    set_color_conversion(COLORCONV_NONE);
    BITMAP *map = load_bitmap((std::string(data_dir()) + "/default.bmp").c_str(), nullptr);
    set_color_conversion(COLORCONV_TOTAL);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(bitmap_color_depth(map), 24);
    EXPECT_GE(map->w, 48);
    EXPECT_LE(map->w, 96);
    EXPECT_GE(map->h, 32);
    EXPECT_LE(map->h, 72);
    int uses[n] = {};
    for (int y = 0; y < map->h; y++)
        for (int x = 0; x < map->w; x++) {
            int p = getpixel(map, x, y), i = 0;
            // A linear search; i == n means the colour is not in the legend.
            while (i < n && p != makecol24(legend[i][0], legend[i][1], legend[i][2]))
                i++;
            ASSERT_LT(i, n) << "colour outside the legend at " << x << "," << y;
            uses[i]++;
        }
    for (int i = 0; i < n; i++)
        EXPECT_GT(uses[i], 0) << "legend colour " << legend[i][0] << "," << legend[i][1] << "," << legend[i][2] << " unused";
    // Legend entries 18 and 19 are the two marker colours checked below.
    EXPECT_EQ(uses[18], 1) << "one start tile for the red tank";
    EXPECT_EQ(uses[19], 1) << "one start tile for the blue tank";
    // A tank marker takes the terrain of the pixel above it, which must be open ground.
    for (int y = 1; y < map->h; y++)
        for (int x = 0; x < map->w; x++) {
            int p = getpixel(map, x, y);
            if (p == makecol24(255, 0, 128) || p == makecol24(128, 128, 255)) {
                int above = getpixel(map, x, y - 1);
                EXPECT_NE(above, makecol24(128, 128, 128)) << "marker below a wall";
                EXPECT_NE(above, makecol24(128, 64, 0)) << "marker below an obstacle";
            }
        }
    destroy_bitmap(map);
}
