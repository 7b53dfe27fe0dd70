// Lighted tile engine: packing, shading, clipping, upload, the lit-tile cache and map drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/engine_local.h"
#include "support.h"

namespace {

// Holds a colour's three fields unpacked, so expected and actual pixels are compared field by
// field and a failure prints readable values rather than one packed number.
struct fields {
    int r, g, b;
};

// Shifts each field to the current 16-bit red, green and blue positions without masking, so red
// and blue must already be 0..31 and green 0..63. It reads the shift globals at call time, so it
// follows whatever layout the shading test has put in them.
int pack16(fields f)
{
    return f.r << _rgb_r_shift_16 | f.g << _rgb_g_shift_16 | f.b << _rgb_b_shift_16;
}

// Undoes pack16 for the current layout with 5, 6 and 5 bit masks. For example, with shifts 11, 5
// and 0, the value 0xFFFF gives (31, 63, 31).
fields fields16(int c)
{
    return {(c >> _rgb_r_shift_16) & 31, (c >> _rgb_g_shift_16) & 63, (c >> _rgb_b_shift_16) & 31};
}

// The 15-bit counterpart of pack16, where all three fields are 5 bits wide.
int pack15(fields f)
{
    return f.r << _rgb_r_shift_15 | f.g << _rgb_g_shift_15 | f.b << _rgb_b_shift_15;
}

// Green is masked with 31 here, not 63, because every 15-bit field has five bits.
fields fields15(int c)
{
    return {(c >> _rgb_r_shift_15) & 31, (c >> _rgb_g_shift_15) & 31, (c >> _rgb_b_shift_15) & 31};
}

// Lets EXPECT_EQ and ASSERT_EQ compare fields directly.
bool operator==(fields a, fields b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Used by gtest to print fields as "(r, g, b)" in failure messages.
std::ostream &operator<<(std::ostream &os, fields f)
{
    return os << "(" << f.r << ", " << f.g << ", " << f.b << ")";
}

// A tile built by hand, so its palette and indices are known exactly.
packed_tile *hand_tile(int w, int h, const int palette[16], int (*index)(int x, int y))
{
    // calloc leaves every index at 0, which the OR below depends on, and leaves the other tile
    // fields, such as has_mask, at zero.
    packed_tile *t = (packed_tile *)calloc(1, sizeof(packed_tile));
    t->width = w;
    t->height = h;
    // Two 4-bit indices share a byte, so a row takes w / 2 bytes; every caller passes an even
    // width.
    t->pixels = (unsigned char *)calloc((size_t)w / 2 * h, 1);
    for (int i = 0; i < 16; i++)
        t->palette[i] = (unsigned short)palette[i];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            t->pixels[y * (w / 2) + x / 2] |= (unsigned char)(index(x, y) << (x & 1 ? 4 : 0));
    return t;
}

int pattern_index(int x, int y)
{
    // Steps by one along a row and by three down a column, wrapping at 16, so each row is a
    // rotation of the palette. A tile drawn shifted or transposed then shows the wrong colours.
    // For example, (2, 1) gives 5.
    return (x + 3 * y) & 15;
}

// Sixteen distinct 16-bit colours.
std::vector<int> pattern_palette()
{
    std::vector<int> p;
    for (int i = 0; i < 16; i++)
        p.push_back(pack16({2 * i, 4 * i + 1, 31 - 2 * i}));
    return p;
}

// A 32x32 tile image: a background colour with a diagonal stripe and a corner
// block, so that offsets and orientation show.
BITMAP *terrain_image(int seed)
{
    BITMAP *b = create_bitmap_ex(16, 32, 32);
    // The background varies with the seed in every component, so neighbouring tiles in a map
    // differ.
    clear_to_color(b, makecol16(40 + 50 * (seed % 4), 60 + 40 * (seed / 4 % 4), 200 - 30 * seed % 160));
    for (int i = 0; i < 32; i++)
        putpixel(b, i, (i + seed * 5) & 31, makecol16(250, 250, 40));
    // The block is 4 + seed pixels wide and 3 tall, so its width also tells the seeds apart.
    rectfill(b, 0, 0, 3 + seed, 2, makecol16(10, 10, 10));
    return b;
}

class Engine : public ::testing::Test {
protected:
    // Runs before every test, so each one starts with a fresh engine with 32-pixel tiles, gamma
    // 128 and cache size 0 at accuracy 8.
    void SetUp() override
    {
        set_color_depth(16);
        use_screen_layout16();
        use_screen_layout15();
        // engine_init returns 0 on success; the init tests show 1 for a refused size.
        ASSERT_EQ(engine_init(32), 0);
        engine_set_gamma(128);
        // Size 0 is the "shaded on the spot" setting named where the cache sizes are listed;
        // accuracy 8 keeps every bit of each light component, as the accuracy test checks.
        ASSERT_EQ(engine_init_cache(0, 8), 0);
    }
    void TearDown() override
    {
        // Runs after every test, so any cache size, gamma or map a test set does not reach the
        // next one; bitmaps registered with keep are destroyed here.
        engine_reset();
        set_color_depth(16);
        for (BITMAP *b : owned)
            destroy_bitmap(b);
    }
    // Registers the bitmap for destruction in TearDown and returns it, so a bitmap can be created
    // and registered in one expression.
    BITMAP *keep(BITMAP *b)
    {
        owned.push_back(b);
        return b;
    }
    // The tile packed from source, shaded by (r, g, b) into a new bitmap.
    BITMAP *reference(BITMAP *source, int r, int g, int b)
    {
        packed_tile *t = pack_tile(source);
        BITMAP *out = keep(create_bitmap(t->width, t->height));
        shade_tile(out, t, 0, 0, r, g, b);
        free_packed_tile(t);
        return out;
    }
    std::vector<BITMAP *> owned;
};

// ---------------------------------------------------------------- packing

TEST_F(Engine, PackingWithoutMaskUsesAllSixteenEntriesForTheTilesColours)
{
    BITMAP *src = keep(create_bitmap_ex(16, 32, 32));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Splits the tile into sixteen 8x8 blocks numbered 0..15 row by row. For example,
            // block column 1 and block row 2 give k = 9, and the colour (144, 111, 240).
            int k = (x / 8) + 4 * (y / 8);
            putpixel(src, x, y, makecol16(16 * k, 255 - 16 * k, (k & 1) * 240));
        }
    packed_tile *t = pack_tile(src);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 32);
    EXPECT_EQ(t->height, 32);
    EXPECT_EQ(t->has_mask, 0);

    bool used[16] = {};
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // A 32-pixel row takes 16 bytes; even x reads the low nibble and odd x the high one.
            int index = t->pixels[y * 16 + x / 2] >> (x & 1 ? 4 : 0) & 15;
            used[index] = true;
            rgb8 want = colour_of(16, getpixel(src, x, y));
            rgb8 got = colour_of(16, t->palette[index]);
            // A tolerance of 16 on each 8-bit component allows for palette entries that do not
            // reproduce a source colour exactly.
            EXPECT_NEAR(got.r, want.r, 16) << x << "," << y;
            EXPECT_NEAR(got.g, want.g, 16) << x << "," << y;
            EXPECT_NEAR(got.b, want.b, 16) << x << "," << y;
        }
    // With sixteen distinct colours and no mask, every entry must be in use.
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(used[i]) << "entry " << i;
    free_packed_tile(t);
}

TEST_F(Engine, PackingKeepsEntryZeroForMaskPixelsOnly)
{
    BITMAP *src = keep(create_bitmap_ex(16, 32, 32));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            putpixel(src, x, y, makecol16(8 * x, 8 * y, 128));
    // Puts mask pixels on every third point of the anti-diagonal: (0, 31), (3, 28) and so on.
    for (int i = 0; i < 32; i += 3)
        putpixel(src, i, 31 - i, bitmap_mask_color(src));

    packed_tile *t = pack_tile(src);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->has_mask, 1);
    // Entry 0 is kept for the mask colour itself.
    EXPECT_EQ(t->palette[0], bitmap_mask_color(src));
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            int index = t->pixels[y * 16 + x / 2] >> (x & 1 ? 4 : 0) & 15;
            bool masked = getpixel(src, x, y) == bitmap_mask_color(src);
            // Index 0 must appear exactly at the masked pixels, so no ordinary colour may share
            // entry 0.
            EXPECT_EQ(index == 0, masked) << x << "," << y;
        }
    free_packed_tile(t);
}

TEST_F(Engine, PackingFewColoursTakesTheLowestOfEqualEntries)
{
    // Two colours fill two entries; the other fourteen stay black, so black
    // pixels have many equally near entries and must take the first.
    BITMAP *src = keep(create_bitmap_ex(16, 8, 4));
    clear_to_color(src, makecol16(200, 40, 40));
    putpixel(src, 1, 0, makecol16(20, 200, 100));
    // Blacks out columns 4..7 of rows 2..3; row 2 of an 8-pixel-wide tile starts at byte 2 * 4.
    rectfill(src, 4, 2, 7, 3, 0);

    packed_tile *t = pack_tile(src);
    ASSERT_NE(t, nullptr);
    int first_black = -1;
    // Finds the first entry holding black; every black pixel must use that one.
    for (int i = 0; i < 16 && first_black < 0; i++)
        if (t->palette[i] == 0)
            first_black = i;
    ASSERT_GE(first_black, 0);
    for (int x = 4; x < 8; x++)
        EXPECT_EQ(t->pixels[2 * 4 + x / 2] >> (x & 1 ? 4 : 0) & 15, first_black);
    free_packed_tile(t);
}

TEST_F(Engine, PackingRefusesWhatItCannotHold)
{
    // Refusals: an 8-bit tile, an odd width that cannot fill whole pixel pairs, and null. Freeing
    // null must also be accepted.
    BITMAP *paletted = keep(create_bitmap_ex(8, 32, 32));
    clear_to_color(paletted, 3);
    EXPECT_EQ(pack_tile(paletted), nullptr);
    BITMAP *odd = keep(create_bitmap_ex(16, 31, 32));
    clear_to_color(odd, makecol16(1, 2, 3));
    EXPECT_EQ(pack_tile(odd), nullptr);
    EXPECT_EQ(pack_tile(nullptr), nullptr);
    free_packed_tile(nullptr);
}

// ---------------------------------------------------------------- shading

struct shade_case {
    int gamma;
    int light_r, light_g, light_b;
    fields in, out;
};

TEST_F(Engine, ShadingScalesEachFieldByLightOverGammaAndCaps)
{
    // For example, the gamma-255 case gives 31 * 128 / 255 = 15 and 63 * 128 / 255 = 31.
    const shade_case cases[] = {
        {128, 128, 128, 128, {20, 40, 10}, {20, 40, 10}}, // light = gamma keeps the palette
        {200, 200, 200, 200, {31, 63, 1}, {31, 63, 1}},
        {128, 0, 0, 0, {31, 63, 31}, {0, 0, 0}},          // light 0 is black
        {128, 255, 255, 255, {20, 40, 10}, {31, 63, 19}}, // 20 * 255 / 128 = 39 caps at 31
        {64, 128, 128, 128, {10, 20, 20}, {20, 40, 31}},  // gamma 64 doubles
        {255, 128, 128, 128, {31, 63, 31}, {15, 31, 15}}, // gamma 255 about halves
        {128, 255, 128, 0, {12, 12, 12}, {23, 12, 0}},    // components are independent
        {0, 1, 1, 1, {17, 33, 5}, {17, 33, 5}},           // gamma 0 counts as 1
        {-40, 1, 1, 1, {17, 33, 5}, {17, 33, 5}},
    };
    // The screen's layout, the one Allegro uses before a graphics mode, and
    // an unusual one with green on top.
    const int layouts[][3] = {{11, 5, 0}, {0, 5, 11}, {5, 10, 0}};
    // Two pixels make one byte, so the low and high nibble are both checked; hand_tile's index
    // function always returns entry 0.
    BITMAP *dest = keep(create_bitmap_ex(16, 2, 1));
    for (const auto &layout : layouts) {
        // The shift globals are assigned directly; pack16 and fields16 read the same globals, so
        // the inputs and expectations follow each layout.
        _rgb_r_shift_16 = layout[0];
        _rgb_g_shift_16 = layout[1];
        _rgb_b_shift_16 = layout[2];
        for (const shade_case &c : cases) {
            int palette[16] = {};
            palette[0] = pack16(c.in);
            packed_tile *t = hand_tile(2, 1, palette, [](int, int) { return 0; });
            engine_set_gamma(c.gamma);
            shade_tile(dest, t, 0, 0, c.light_r, c.light_g, c.light_b);
            EXPECT_EQ(fields16(getpixel(dest, 0, 0)), c.out)
                << "red at bit " << layout[0] << ", gamma " << c.gamma << ", light " << c.light_r;
            EXPECT_EQ(fields16(getpixel(dest, 1, 0)), c.out);
            free_packed_tile(t);
        }
    }
    // Puts back the layout SetUp chose, since the loop leaves the last layout in the globals.
    use_screen_layout16();
}

TEST_F(Engine, ShadingDividesExactlyForEveryLightAndGamma)
{
    // Every field value 0..63 (red and blue wrap at 31) under every light,
    // against plain integer division.  Gamma 127 at light 128 must keep
    // every field, 128 * v / 127 rounding down to v.
    const int gammas[] = {1, 2, 3, 7, 100, 127, 128, 200, 255, 1000, 20000, 1 << 30};
    // Indices run x & 15, so pixels 0..15 show every palette entry once.
    BITMAP *dest = keep(create_bitmap_ex(16, 32, 1));
    for (int gamma : gammas) {
        engine_set_gamma(gamma);
        // base steps through 0, 16, 32 and 48, so green covers 0..63. Red wraps at 31, and blue
        // runs opposite to red.
        for (int base = 0; base < 64; base += 16) {
            int palette[16];
            for (int i = 0; i < 16; i++)
                palette[i] = pack16({(base + i) & 31, base + i, 31 - ((base + i) & 31)});
            packed_tile *t = hand_tile(32, 1, palette, [](int x, int) { return x & 15; });
            for (int light = 0; light < 256; light++) {
                shade_tile(dest, t, 0, 0, light, light, light);
                for (int i = 0; i < 16; i++) {
                    fields in = fields16(palette[i]);
                    // Expected values use plain integer division, then the field's cap. At gamma 1
                    // << 30 everything rounds to 0, since v * light is at most 63 * 255 = 16065.
                    fields want = {std::min(in.r * light / gamma, 31), std::min(in.g * light / gamma, 63),
                                   std::min(in.b * light / gamma, 31)};
                    // ASSERT stops at the first mismatch instead of reporting thousands of them.
                    ASSERT_EQ(fields16(getpixel(dest, i, 0)), want)
                        << "gamma " << gamma << ", light " << light << ", entry " << i;
                }
            }
            free_packed_tile(t);
        }
    }
}

TEST_F(Engine, ShadingFifteenBitCapsGreenAtThirtyOne)
{
    int palette[16] = {};
    palette[3] = pack15({20, 20, 31});
    palette[9] = pack15({4, 31, 8});
    packed_tile *t = hand_tile(4, 1, palette, [](int x, int) { return x < 2 ? 3 : 9; });
    BITMAP *dest = keep(create_bitmap_ex(15, 4, 1));
    // Gamma is 128 from SetUp. Entry 3 (20, 20, 31) gives red 20 * 255 / 128 = 39, capped to 31;
    // green is capped at 31, the 15-bit limit; blue is 31 * 64 / 128 = 15. Entry 9 (4, 31, 8)
    // gives (7, 31, 4).
    shade_tile(dest, t, 0, 0, 255, 255, 64);
    EXPECT_EQ(fields15(getpixel(dest, 0, 0)), (fields{31, 31, 15}));
    EXPECT_EQ(fields15(getpixel(dest, 3, 0)), (fields{7, 31, 4}));
    free_packed_tile(t);
}

struct clip_case {
    const char *name;
    bool clip_on;
    // The test passes these to set_clip_rect minus one, because Allegro's right and bottom are
    // inclusive.
    int cl, ct, cr, cb; // exclusive right and bottom
    int x, y;
};

TEST_F(Engine, ShadingWritesExactlyTheTilePixelsInsideTheClipRectangle)
{
    // "left of clip" covers x = -24..7 and "right of clip" starts at cr = 56, so neither may write
    // a pixel. "clipping off" may write everywhere on the bitmap, including past its edge where
    // Allegro's clip would otherwise stop it.
    const clip_case cases[] = {
        {"inside", true, 8, 8, 56, 56, 16, 16},
        {"over left", true, 8, 8, 56, 56, -2, 20},
        {"over top", true, 8, 8, 56, 56, 20, -5},
        {"over right", true, 8, 8, 56, 56, 40, 10},
        {"over bottom", true, 8, 8, 56, 56, 10, 40},
        {"over all four", true, 20, 20, 40, 40, 14, 13},
        {"left of clip", true, 8, 8, 56, 56, -24, 10},
        {"right of clip", true, 8, 8, 56, 56, 56, 10},
        {"above clip", true, 8, 8, 56, 56, 10, -24},
        {"below clip", true, 8, 8, 56, 56, 10, 56},
        {"clipping off", false, 20, 20, 30, 30, 10, 12},
        {"clipping off, over the bitmap's edge", false, 20, 20, 30, 30, 48, -6},
    };
    std::vector<int> palette = pattern_palette();
    packed_tile *t = hand_tile(32, 32, palette.data(), pattern_index);
    // Palette reds are all even, so red 1 marks a pixel the shader never wrote.
    const int sentinel = pack16({1, 2, 3});
    BITMAP *dest = keep(create_bitmap_ex(16, 64, 64));

    for (const clip_case &c : cases) {
        // Allegro's clear_to_color fills only the clip rectangle, so the clip is widened to the
        // whole bitmap before clearing.
        set_clip_rect(dest, 0, 0, 63, 63);
        clear_to_color(dest, sentinel);
        set_clip_rect(dest, c.cl, c.ct, c.cr - 1, c.cb - 1);
        set_clip_state(dest, c.clip_on);
        shade_tile(dest, t, c.x, c.y, 128, 128, 128);

        int wrong = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                bool in_tile = x >= c.x && x < c.x + 32 && y >= c.y && y < c.y + 32;
                bool in_clip = !c.clip_on || (x >= c.cl && x < c.cr && y >= c.ct && y < c.cb);
                // A pixel must hold the palette colour for its tile position when it is inside
                // both the tile and the clip, and the sentinel otherwise.
                int want = in_tile && in_clip ? palette[pattern_index(x - c.x, y - c.y)] : sentinel;
                // Counts every wrong pixel but reports only the first one.
                if (getpixel(dest, x, y) != want && wrong++ == 0)
                    ADD_FAILURE() << c.name << ": first wrong pixel at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
    free_packed_tile(t);
}

// Random tiles, lights, gammas, positions and clip rectangles at 15 and 16
// bits, shaded by the pair table (the wide writer off) and by the wide
// writer into copies of the same random bitmap; returns the differing pixels.
// With wrong_order the wide side gets the tile with each byte's two pixels
// swapped, as a writer that unpacked the nibbles the wrong way round would.
int shading_differences(int cases, bool wrong_order)
{
    int differing = 0;
    for (int k = 0; k < cases; k++) {
        int depth = k & 1 ? 15 : 16;
        // The width is even, 2..96, and the height is 1..40; both can exceed the 80x48 bitmaps.
        int w = 2 * (1 + rand() % 48), h = 1 + rand() % 40;
        int palette[16];
        for (int &c : palette)
            c = rand() & (depth == 16 ? 0xFFFF : 0x7FFF);
        std::vector<unsigned char> index((size_t)w * h);
        for (unsigned char &i : index)
            i = (unsigned char)(rand() & 15);
        // hand_tile takes a function pointer that cannot see the local index vector, so both tiles
        // start at index 0 and the indices are ORed in below.
        packed_tile *t = hand_tile(w, h, palette, [](int, int) { return 0; });
        packed_tile *other = hand_tile(w, h, palette, [](int, int) { return 0; });
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // x ^ 1 is the other pixel in the same byte, so swapped exchanges the two nibbles
                // of each byte.
                int i = index[(size_t)y * w + x], swapped = index[(size_t)y * w + (x ^ 1)];
                t->pixels[y * (w / 2) + x / 2] |= (unsigned char)(i << (x & 1 ? 4 : 0));
                other->pixels[y * (w / 2) + x / 2] |= (unsigned char)((wrong_order ? swapped : i) << (x & 1 ? 4 : 0));
            }
        BITMAP *plain = create_bitmap_ex(depth, 80, 48), *wide = create_bitmap_ex(depth, 80, 48);
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 80; x++)
                putpixel(plain, x, y, rand() & 0x7FFF);
        blit(plain, wide, 0, 0, 0, 0, 80, 48);
        // cr falls in cl + 1..80 and cb in ct + 1..48, so the clip rectangle is never empty and
        // stays on the bitmap.
        int cl = rand() % 40, ct = rand() % 24, cr = cl + 1 + rand() % (80 - cl), cb = ct + 1 + rand() % (48 - ct);
        bool clip_on = rand() % 4 != 0;
        // The positions -20..79 and -10..49 let tiles cross every edge.
        int x = rand() % 100 - 20, y = rand() % 60 - 10;
        // Lights run -20..279, past both ends of 0..255, so both writers must agree on
        // out-of-range lights too.
        int r = rand() % 300 - 20, g = rand() % 300 - 20, b = rand() % 300 - 20;
        const int gammas[] = {1, 100, 127, 128, 255, 1000};
        engine_set_gamma(gammas[rand() % 6]);
        for (BITMAP *bmp : {plain, wide}) {
            set_clip_rect(bmp, cl, ct, cr - 1, cb - 1);
            set_clip_state(bmp, clip_on);
        }
        engine_use_avx2_shading(0);
        shade_tile(plain, t, x, y, r, g, b);
        engine_use_avx2_shading(1);
        shade_tile(wide, other, x, y, r, g, b);
        for (int py = 0; py < 48; py++)
            for (int px = 0; px < 80; px++)
                if (((uint16_t *)plain->line[py])[px] != ((uint16_t *)wide->line[py])[px])
                    differing++;
        destroy_bitmap(plain);
        destroy_bitmap(wide);
        free_packed_tile(t);
        free_packed_tile(other);
    }
    return differing;
}

TEST_F(Engine, WideShadingWritesThePairTablesPixels)
{
    // A fixed seed makes the random cases the same on every run.
    srand(31);
    EXPECT_EQ(shading_differences(3000, false), 0);
    // The comparison is not blind: pixels swapped within their byte are caught.
    EXPECT_GT(shading_differences(200, true), 0);
    // Leaves the wide writer selected after the test.
    engine_use_avx2_shading(1);
}

// ---------------------------------------------------------------- set-up and upload

TEST_F(Engine, UploadReplacesASlotAndAFailedUploadLeavesItAlone)
{
    BITMAP *first = keep(create_bitmap_ex(16, 32, 32));
    BITMAP *second = keep(create_bitmap_ex(16, 32, 32));
    clear_to_color(first, makecol16(200, 0, 0));
    clear_to_color(second, makecol16(0, 200, 0));
    // Uploading to slot 105 a second time must replace the first image.
    ASSERT_EQ(engine_upload_tile(105, first), 0);
    ASSERT_EQ(engine_upload_tile(105, second), 0);
    BITMAP *shown = engine_get_lit_tile(105, 128, 128, 128);
    EXPECT_EQ(count_differences(shown, reference(second, 128, 128, 128)), 0);

    BITMAP *small = keep(create_bitmap_ex(16, 16, 16));
    BITMAP *paletted = keep(create_bitmap_ex(8, 32, 32));
    clear_bitmap(small);
    clear_to_color(paletted, 5);
    // Each of these returns 1: a tile smaller than 32x32, an 8-bit image, null, slot -1 and slot
    // 1024. The slot must still show the second image afterwards.
    EXPECT_EQ(engine_upload_tile(105, small), 1);
    EXPECT_EQ(engine_upload_tile(105, paletted), 1);
    EXPECT_EQ(engine_upload_tile(105, nullptr), 1);
    EXPECT_EQ(engine_upload_tile(-1, first), 1);
    EXPECT_EQ(engine_upload_tile(1024, first), 1);
    shown = engine_get_lit_tile(105, 128, 128, 128);
    EXPECT_EQ(count_differences(shown, reference(second, 128, 128, 128)), 0);
}

TEST_F(Engine, UploadOfALargerImageTakesItsTopLeftTile)
{
    BITMAP *big = keep(create_bitmap_ex(16, 64, 48));
    clear_to_color(big, makecol16(0, 0, 250));
    blit(terrain_image(3), big, 0, 0, 0, 0, 32, 32);
    // The sub-bitmap is the expected 32x32 corner; the rest of big is blue and must not show.
    BITMAP *corner = keep(create_sub_bitmap(big, 0, 0, 32, 32));
    ASSERT_EQ(engine_upload_tile(7, big), 0);
    EXPECT_EQ(count_differences(engine_get_lit_tile(7, 90, 128, 200), reference(corner, 90, 128, 200)), 0);
}

TEST_F(Engine, InitRefusesTileSizesWithoutWholePixelPairs)
{
    // Sizes 0, 31 and -32 are refused; 32 is accepted again, so the engine stays usable.
    EXPECT_EQ(engine_init(0), 1);
    EXPECT_EQ(engine_init(31), 1);
    EXPECT_EQ(engine_init(-32), 1);
    EXPECT_EQ(engine_init(32), 0);
}

TEST_F(Engine, ANeverUploadedSlotIsBlack)
{
    // Slot 300 was never uploaded, yet a bitmap comes back, and every pixel of it is 0.
    BITMAP *shown = engine_get_lit_tile(300, 128, 128, 128);
    ASSERT_NE(shown, nullptr);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            ASSERT_EQ(getpixel(shown, x, y), 0);
}

// ---------------------------------------------------------------- cache

class Cache : public Engine {
protected:
    void SetUp() override
    {
        Engine::SetUp();
        // Slots 0, 1 and 2 get terrain seeds 1, 2 and 3, so their images differ.
        for (int slot = 0; slot < 3; slot++) {
            source[slot] = keep(terrain_image(slot + 1));
            ASSERT_EQ(engine_upload_tile(slot, source[slot]), 0);
        }
    }
    BITMAP *look(int slot, int r, int g, int b)
    {
        // The light is packed with makecol24 into the key the cache looks up.
        return engine_cache_lookup(slot, makecol24(r, g, b));
    }
    // Counts since the last call.
    void counts(int *hits, int *misses)
    {
        // engine_cache_counts gives running totals; counts subtracts the totals last seen, and
        // reset_counts discards the difference.
        long long h, m;
        engine_cache_counts(&h, &m);
        *hits = h - last_hits;
        *misses = m - last_misses;
        last_hits = h;
        last_misses = m;
    }
    void reset_counts()
    {
        int h, m;
        counts(&h, &m);
    }
    BITMAP *source[3] = {};
    long long last_hits = 0, last_misses = 0;
};

TEST_F(Cache, SizeOneRefillsItsOnlyEntryOnEveryChangeOfLight)
{
    ASSERT_EQ(engine_init_cache(1, 8), 0);
    reset_counts();
    BITMAP *a = look(0, 100, 100, 100);
    for (int i = 0; i < 6; i++) {
        // Alternates 50 and 100, so each lookup differs from the one before. With one entry, every
        // lookup misses: 1 + 6 = 7 misses. The same bitmap is refilled each time.
        int v = i & 1 ? 100 : 50;
        BITMAP *img = look(0, v, v, v);
        EXPECT_EQ(img, a);
        EXPECT_EQ(count_differences(img, reference(source[0], v, v, v)), 0);
    }
    int hits, misses;
    counts(&hits, &misses);
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(misses, 7);
}

TEST_F(Cache, VictimScanWalksWhileUsesFall)
{
    // Uses (5, 2, 7), cursor at 0: entry 1 is replaced.
    ASSERT_EQ(engine_init_cache(3, 8), 0);
    BITMAP *a = look(0, 0, 0, 1);
    BITMAP *b = look(0, 0, 0, 2);
    BITMAP *c = look(0, 0, 0, 3);
    for (int i = 0; i < 5; i++)
        look(0, 0, 0, 1);
    for (int i = 0; i < 2; i++)
        look(0, 0, 0, 2);
    for (int i = 0; i < 7; i++)
        look(0, 0, 0, 3);
    // The scan starts at entry 0 (uses 5), falls to entry 1 (uses 2) and stops at entry 2 (uses
    // 7), so b's bitmap takes key 4.
    EXPECT_EQ(look(0, 0, 0, 4), b);
    reset_counts();
    // Keys 1, 3 and the new 4 are all found without a miss.
    EXPECT_EQ(look(0, 0, 0, 1), a);
    EXPECT_EQ(look(0, 0, 0, 3), c);
    EXPECT_EQ(look(0, 0, 0, 4), b);
    int hits, misses;
    counts(&hits, &misses);
    EXPECT_EQ(hits, 3);
    EXPECT_EQ(misses, 0);
}

TEST_F(Cache, EqualUsesStopTheScanAndTheCursorMovesOn)
{
    ASSERT_EQ(engine_init_cache(3, 8), 0);
    BITMAP *e0 = look(0, 0, 0, 1);
    BITMAP *e1 = look(0, 0, 0, 2);
    BITMAP *e2 = look(0, 0, 0, 3);
    EXPECT_EQ(look(0, 0, 0, 4), e0); // cursor was back at 0; now at 1
    // One hit each on keys 4, 2 and 3 leaves every use at 1. From cursor 1 the scan stops at once
    // and replaces e1, then the cursor moves to 2 and the next miss replaces e2.
    look(0, 0, 0, 4);
    look(0, 0, 0, 2);
    look(0, 0, 0, 3); // uses (1, 1, 1)
    EXPECT_EQ(look(0, 0, 0, 5), e1);
    EXPECT_EQ(look(0, 0, 0, 6), e2);
}

struct surgery_case {
    const char *name;
    int size;
    // Keys are blue light values; each lookup below uses the light (0, 0, k).
    std::vector<int> keys; // filled into entries 0, 1, ... in this order
    std::vector<int> hits; // one hit each, to steer the victim scan
    int new_key;
    int victim_key;
};

TEST_F(Cache, ReplacingAnEntryKeepsItsTreeSearchable)
{
    const surgery_case cases[] = {
        // The victim is the leaf at whose left link the new key would hang.
        {"leaf on the new key's path", 3, {50, 30, 70}, {50, 70}, 20, 30},
        // The root goes; its left subtree takes its place, the right one hangs below.
        {"root with two subtrees", 3, {50, 30, 70}, {}, 60, 50},
        {"right subtree hung deep", 5, {50, 30, 70, 40, 60}, {}, 45, 50},
        {"inner entry with a right child", 5, {50, 30, 70, 40, 20}, {50, 70, 40, 20}, 35, 30},
    };
    for (const surgery_case &c : cases) {
        ASSERT_EQ(engine_init_cache(0, 8), 0);
        // Each case starts from a cache set to size 0 and then to c.size, so no entries are left
        // from the case before.
        ASSERT_EQ(engine_init_cache(c.size, 8), 0);
        BITMAP *victim_image = nullptr;
        for (int k : c.keys) {
            BITMAP *img = look(1, 0, 0, k);
            if (k == c.victim_key)
                victim_image = img;
        }
        for (int k : c.hits)
            look(1, 0, 0, k);
        reset_counts();
        // The new key must take over the victim's bitmap, with exactly one miss.
        EXPECT_EQ(look(1, 0, 0, c.new_key), victim_image) << c.name;

        int hits, misses;
        counts(&hits, &misses);
        EXPECT_EQ(misses, 1) << c.name;
        int still_there = 0;
        // Every surviving key and the new key must be found without a miss, which shows the tree
        // still links all of them.
        for (int k : c.keys)
            if (k != c.victim_key) {
                look(1, 0, 0, k);
                still_there++;
            }
        EXPECT_EQ(look(1, 0, 0, c.new_key), victim_image) << c.name;
        counts(&hits, &misses);
        EXPECT_EQ(hits, still_there + 1) << c.name;
        EXPECT_EQ(misses, 0) << c.name;
        // The reused bitmap must be reshaded with the new light.
        EXPECT_EQ(count_differences(victim_image, reference(source[1], 0, 0, c.new_key)), 0) << c.name;

        // The victim's key must now miss, so it is no longer in the tree.
        look(1, 0, 0, c.victim_key);
        counts(&hits, &misses);
        EXPECT_EQ(misses, 1) << c.name << ": the old key must be gone";
    }
}

TEST_F(Cache, EachSlotHasItsOwnImages)
{
    ASSERT_EQ(engine_init_cache(4, 8), 0);
    reset_counts();
    BITMAP *a = look(0, 90, 90, 90);
    BITMAP *b = look(1, 90, 90, 90);
    // The same light on two slots gives two images: 2 misses, then 2 hits.
    EXPECT_NE(a, b);
    EXPECT_EQ(look(0, 90, 90, 90), a);
    EXPECT_EQ(look(1, 90, 90, 90), b);
    int hits, misses;
    counts(&hits, &misses);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(misses, 2);
    EXPECT_EQ(count_differences(a, reference(source[0], 90, 90, 90)), 0);
    EXPECT_EQ(count_differences(b, reference(source[1], 90, 90, 90)), 0);
}

// A brightness key between two frames: the tile must show the new gamma at
// once, not the image the cache made under the old one; the same gamma set
// again keeps the images.
TEST_F(Cache, GammaChangeEmptiesTheCache)
{
    ASSERT_EQ(engine_init_cache(4, 8), 0);
    // The references are shaded under gamma 128 and then 64; 635 proves the two differ, so the
    // check at 637 can tell them apart.
    BITMAP *before = reference(source[0], 90, 90, 90);
    EXPECT_EQ(count_differences(look(0, 90, 90, 90), before), 0);
    engine_set_gamma(64);
    BITMAP *brighter = reference(source[0], 90, 90, 90);
    ASSERT_GT(count_differences(brighter, before), 0);
    reset_counts();
    EXPECT_EQ(count_differences(look(0, 90, 90, 90), brighter), 0);
    // Setting the same gamma again must not empty the cache, so this lookup is a hit: 1 miss and 1
    // hit in all.
    engine_set_gamma(64);
    EXPECT_EQ(count_differences(look(0, 90, 90, 90), brighter), 0);
    int hits, misses;
    counts(&hits, &misses);
    EXPECT_EQ(misses, 1);
    EXPECT_EQ(hits, 1);
}

struct accuracy_case {
    int accuracy;
    bool shared;   // (100, 101, 102) and (100, 101, 103) share one image
    int r, g, b;   // the light the shared or first image is shaded with
};

TEST_F(Cache, AccuracyKeepsTheHighBitsOfEachComponent)
{
    // Accuracy 5 keeps the top five bits: 100, 101, 102 and 103 all become 96, so both lights
    // share one image shaded with (96, 96, 96). Accuracy 0 maps every light to (0, 0, 0).
    const accuracy_case cases[] = {
        {8, false, 100, 101, 102},
        {5, true, 96, 96, 96},
        {0, true, 0, 0, 0},
        {12, false, 100, 101, 102}, // clamped to 8
        {-3, true, 0, 0, 0},        // clamped to 0
    };
    for (const accuracy_case &c : cases) {
        ASSERT_EQ(engine_init_cache(0, c.accuracy), 0);
        ASSERT_EQ(engine_init_cache(4, c.accuracy), 0);
        reset_counts();
        BITMAP *first = look(2, 100, 101, 102);
        BITMAP *second = look(2, 100, 101, 103);
        int hits, misses;
        counts(&hits, &misses);
        EXPECT_EQ(first == second, c.shared) << "accuracy " << c.accuracy;
        EXPECT_EQ(hits, c.shared ? 1 : 0) << "accuracy " << c.accuracy;
        EXPECT_EQ(count_differences(first, reference(source[2], c.r, c.g, c.b)), 0)
            << "accuracy " << c.accuracy;
    }
    // Leaves the cache off at the default accuracy.
    ASSERT_EQ(engine_init_cache(0, 8), 0);
}

TEST_F(Cache, LongRunsAlwaysReturnTheRightImage)
{
    // Many lookups over few entries: every miss replaces, moves and re-links
    // entries, and any broken link shows as a wrong image.
    const int lights[][3] = {{128, 128, 128}, {255, 0, 0}, {30, 200, 90},
                             {0, 0, 0},       {64, 64, 255}, {128, 128, 129}};
    // Three slots times six lights make 18 combinations, more than the 7 entries.
    BITMAP *want[3][6];
    for (int s = 0; s < 3; s++)
        for (int l = 0; l < 6; l++)
            want[s][l] = reference(source[s], lights[l][0], lights[l][1], lights[l][2]);

    ASSERT_EQ(engine_init_cache(7, 8), 0);
    reset_counts();
    srand(42);
    for (int i = 0; i < 3000; i++) {
        int s = rand() % 3;
        int l = rand() % 6;
        BITMAP *img = look(s, lights[l][0], lights[l][1], lights[l][2]);
        ASSERT_EQ(count_differences(img, want[s][l]), 0) << "lookup " << i;
    }
    int hits, misses;
    counts(&hits, &misses);
    EXPECT_EQ(hits + misses, 3000);
    EXPECT_GT(hits, 0);
    // More than 7 misses shows that entries were replaced.
    EXPECT_GT(misses, 7);
}

TEST_F(Cache, GetLitTileGoesThroughTheCacheWhenItIsOn)
{
    ASSERT_EQ(engine_init_cache(2, 8), 0);
    reset_counts();
    BITMAP *a = engine_get_lit_tile(1, 10, 20, 30);
    EXPECT_EQ(engine_get_lit_tile(1, 10, 20, 30), a);
    // engine_get_lit_tile and a direct lookup share the cache: 1 miss, then 2 hits.
    EXPECT_EQ(look(1, 10, 20, 30), a);
    int hits, misses;
    counts(&hits, &misses);
    EXPECT_EQ(hits, 2);
    EXPECT_EQ(misses, 1);
    EXPECT_EQ(count_differences(a, reference(source[1], 10, 20, 30)), 0);
}

TEST(CacheCounts, HitPercentageStartsAtZeroAndFollowsTheLookups)
{
    // A fresh process, so the counts since start-up are known.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = engine_cache_hit_percentage() == 0;
            ok = ok && engine_init(32) == 0 && engine_init_cache(4, 8) == 0;
            BITMAP *t = create_bitmap_ex(16, 32, 32);
            clear_to_color(t, makecol16(1, 2, 3));
            ok = ok && engine_upload_tile(0, t) == 0;
            for (int i = 0; i < 4; i++)
                engine_get_lit_tile(0, 50, 60, 70);
            ok = ok && engine_cache_hit_percentage() == 75.0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CacheCounts, HitPercentageStaysWithinZeroToHundredForCountsBeyondThirtyOneBits)
{
    // 2^62 + 2^62 = 2^63 is past the largest signed 64-bit value.
    const long long big = 1LL << 62;
    struct {
        long long hits, misses;
        double percent;
    } const cases[] = {
        {0, 0, 0},
        {3000000000LL, 1000000000LL, 75},   // past an int: hours at a thousand frames a second
        {1LL << 31, 0, 100},                // where an int count turned negative
        {0, 5000000000LL, 0},
        {big, big, 50},                     // the sum is past 64 bits
        {9223372036854775807LL, 1, 100},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(engine_hit_percentage_of(c.hits, c.misses), c.percent)
            << c.hits << " hits, " << c.misses << " misses";
}

// ---------------------------------------------------------------- map drawing

class MapDrawing : public Engine {
protected:
    enum { COLUMNS = 5, ROWS = 4 };
    void SetUp() override
    {
        Engine::SetUp();
        // Tile codes 0..5 hold terrain seeds 0..5.
        for (int code = 0; code < 6; code++)
            ASSERT_EQ(engine_upload_tile(code, keep(terrain_image(code))), 0);
        // grid holds one 8-bit tile code per cell, and light holds one 24-bit light per cell.
        grid = keep(create_bitmap_ex(8, COLUMNS, ROWS));
        light = keep(create_bitmap_ex(24, COLUMNS, ROWS));
        world = keep(create_bitmap_ex(16, COLUMNS * 32, ROWS * 32));
        for (int r = 0; r < ROWS; r++)
            for (int c = 0; c < COLUMNS; c++) {
                // For example, cell column 3, row 1 gets code 5 and light (190, 195, 66).
                int code = (c + 2 * r) % 6;
                int lr = 40 + 50 * c, lg = 255 - 60 * r, lb = (c * 97 + r * 31) & 255;
                putpixel(grid, c, r, code);
                putpixel(light, c, r, makecol24(lr, lg, lb));
                // The world is built from engine_get_lit_tile under SetUp's cache size 0. Draws
                // with any cache size must match it.
                blit(engine_get_lit_tile(code, lr, lg, lb), world, 0, 0, 32 * c, 32 * r, 32, 32);
            }
        engine_set_map(grid, 0, 0);
        engine_set_light_map(light, 0, 0);
    }

    // Draws with the clip rectangle (cl, ct)-(cr, cb) and compares every
    // pixel of dest: the world (black outside it) inside the rectangle,
    // the untouched sentinel outside.
    void check(BITMAP *dest, bool clip_on, int cl, int ct, int cr, int cb, int scroll_x, int scroll_y,
               const char *what)
    {
        const int sentinel = pack16({3, 5, 7});
        set_clip_rect(dest, 0, 0, dest->w - 1, dest->h - 1);
        clear_to_color(dest, sentinel);
        set_clip_rect(dest, cl, ct, cr - 1, cb - 1);
        set_clip_state(dest, clip_on);
        // With clipping off, the whole bitmap is the expected area.
        if (!clip_on) {
            cl = ct = 0;
            cr = dest->w;
            cb = dest->h;
        }
        engine_set_target(dest);
        engine_draw_map(scroll_x, scroll_y);

        int wrong = 0;
        for (int y = 0; y < dest->h; y++)
            for (int x = 0; x < dest->w; x++) {
                int want = sentinel;
                // cl < cr and ct < cb make an empty clip rectangle expect only the sentinel.
                if (x >= cl && x < cr && y >= ct && y < cb && cl < cr && ct < cb) {
                    // Horizontal scroll is rounded down to an even pixel: 33 becomes 32, 45
                    // becomes 44, and -40 stays. Vertical scroll is used as given.
                    int wx = (scroll_x & ~1) + x - cl, wy = scroll_y + y - ct;
                    bool inside = wx >= 0 && wy >= 0 && wx < world->w && wy < world->h;
                    // Pixels outside the world must be black.
                    want = inside ? getpixel(world, wx, wy) : 0;
                }
                if (getpixel(dest, x, y) != want && wrong++ == 0)
                    ADD_FAILURE() << what << ": first wrong pixel at " << x << "," << y;
            }
        EXPECT_EQ(wrong, 0) << what;
    }
    BITMAP *grid = nullptr, *light = nullptr, *world = nullptr;
};

struct view_case {
    const char *name;
    bool clip_on;
    int cl, ct, cr, cb;
    int scroll_x, scroll_y;
};

// The "odd" cases give the view an odd width or odd edges, to check its last column too.
const view_case view_cases[] = {
    {"scroll 33, 7", true, 0, 0, 64, 48, 33, 7},
    {"tile-aligned", true, 0, 0, 64, 48, 64, 32},
    {"clip rectangle inside the view", true, 6, 4, 58, 40, 13, 50},
    {"clipping off", false, 20, 20, 30, 30, 71, 19},
    {"reaching past the right and bottom", true, 0, 0, 64, 48, 130, 90},
    {"reaching before the map", true, 2, 0, 64, 48, -40, -10},
    {"far outside", true, 0, 0, 64, 48, 1000, -1000},
    {"empty clip rectangle", true, 10, 10, 10, 30, 5, 5},
    // A view of odd width (683 of a 1366-pixel screen): its last column too.
    {"odd right edge", true, 0, 0, 63, 48, 33, 7},
    {"odd left and right edges", true, 3, 2, 60, 40, 45, 9},
    {"odd width, tile-aligned", true, 0, 0, 61, 48, 64, 32},
};

// Parameterized by cache size, so each view is checked with the cache off, too small and large
// enough.
class MapDrawingWithCache : public MapDrawing, public ::testing::WithParamInterface<int> {};

TEST_P(MapDrawingWithCache, ShowsTheWorldUnderTheClipRectangle)
{
    ASSERT_EQ(engine_init_cache(GetParam(), 8), 0);
    BITMAP *dest = keep(create_bitmap_ex(16, 64, 48));
    for (const view_case &c : view_cases)
        check(dest, c.clip_on, c.cl, c.ct, c.cr, c.cb, c.scroll_x, c.scroll_y, c.name);
}

TEST_P(MapDrawingWithCache, DrawsIntoASubBitmapView)
{
    ASSERT_EQ(engine_init_cache(GetParam(), 8), 0);
    BITMAP *back = keep(create_bitmap_ex(16, 128, 80));
    // The view starts at (64, 8) and is 64x56, so rows 7 and 64 and column 63 of back lie just
    // outside it and must stay white.
    BITMAP *view = keep(create_sub_bitmap(back, 64, 8, 64, 56));
    clear_to_color(back, makecol16(255, 255, 255));
    check(view, true, 0, 0, 64, 56, 45, 21, "right view");
    for (int x = 0; x < 128; x++) {
        ASSERT_EQ(getpixel(back, x, 7), makecol16(255, 255, 255));
        ASSERT_EQ(getpixel(back, x, 64), makecol16(255, 255, 255));
    }
    for (int y = 0; y < 80; y++)
        ASSERT_EQ(getpixel(back, 63, y), makecol16(255, 255, 255));
}

// 0: shaded on the spot; 5: fewer entries than visible tiles; 64: all fit.
INSTANTIATE_TEST_SUITE_P(CacheSizes, MapDrawingWithCache, ::testing::Values(0, 5, 64));

TEST_F(MapDrawing, CellsWithoutATileOrLightMapAreBlack)
{
    // Cell (1, 0), which covers pixels 32..63, now names code 200, which was never uploaded, so
    // pixel (40, 10) must be black.
    putpixel(grid, 1, 0, 200); // never uploaded
    BITMAP *dest = keep(create_bitmap_ex(16, 64, 32));
    clear_to_color(dest, makecol16(255, 255, 255));
    engine_set_target(dest);
    engine_draw_map(0, 0);
    EXPECT_EQ(getpixel(dest, 40, 10), 0);
    EXPECT_EQ(getpixel(dest, 10, 10), getpixel(world, 10, 10));

    // Without a light map every cell is drawn black.
    engine_set_light_map(nullptr, 0, 0);
    engine_draw_map(0, 0);
    EXPECT_EQ(getpixel(dest, 10, 10), 0);
}

// ---------------------------------------------------------------- brightness

struct fade_case {
    int depth;
    int width;
    int factor;
    // The factor is clamped to 0..32: 40 shows as 32 and -3 as 0.
    int applied; // the factor that must show
};

TEST_F(Engine, ScaleBrightnessScalesEveryFieldRoundingDown)
{
    const fade_case cases[] = {
        {16, 10, 32, 32}, {16, 10, 16, 16}, {16, 10, 0, 0}, {16, 8, 7, 7},   {16, 10, 40, 32},
        {15, 10, 32, 32}, {15, 10, 16, 16}, {15, 10, 0, 0}, {15, 12, 23, 23}, {15, 10, -3, 0},
        {16, 9, 16, 16},  {16, 7, 31, 31},  {16, 1, 5, 5},  {15, 11, 16, 16}, {15, 5, 1, 1},
    };
    // The plain variant takes even widths only; the screen's fades any width.
    srand(7);
    for (bool any : {false, true}) {
        for (const fade_case &c : cases) {
            // The plain variant is skipped on odd widths; the mismatch test shows it leaves such
            // bitmaps untouched.
            if (!any && c.width % 2)
                continue;
            BITMAP *src = keep(create_bitmap_ex(c.depth, c.width, 3));
            BITMAP *dst = keep(create_bitmap_ex(c.depth, c.width, 3));
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < c.width; x++)
                    putpixel(src, x, y, rand() & 0xFFFF & (c.depth == 15 ? 0x7FFF : 0xFFFF));
            // Full-white pixels at the first and last positions make sure the top field values are
            // scaled at both ends of the bitmap.
            putpixel(src, 0, 0, c.depth == 15 ? pack15({31, 31, 31}) : pack16({31, 63, 31}));
            putpixel(src, c.width - 1, 2, c.depth == 15 ? pack15({31, 31, 31}) : pack16({31, 63, 31}));
            // dst starts as 1, so a pixel left unwritten differs from most expected values.
            clear_to_color(dst, 1);

            (any ? scale_brightness_any_width : scale_brightness)(src, dst, c.factor);
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < c.width; x++) {
                    int from = getpixel(src, x, y), to = getpixel(dst, x, y);
                    fields f = c.depth == 15 ? fields15(from) : fields16(from);
                    // Each field is multiplied by the applied factor and divided by 32, rounding
                    // down. For example, green 63 at factor 7 gives 13.
                    fields want = {f.r * c.applied / 32, f.g * c.applied / 32, f.b * c.applied / 32};
                    ASSERT_EQ(c.depth == 15 ? fields15(to) : fields16(to), want)
                        << (any ? "any width, " : "") << c.depth << "-bit, width " << c.width
                        << ", factor " << c.factor << ", pixel " << x << "," << y;
                }
        }
    }
}

TEST_F(Engine, ScaleBrightnessLeavesMismatchedBitmapsAlone)
{
    struct {
        const char *name;
        int src_depth, src_w, src_h, dst_depth, dst_w, dst_h;
    } const cases[] = {
        {"odd width", 16, 9, 2, 16, 9, 2},
        {"other height", 16, 10, 2, 16, 10, 3},
        {"other width", 15, 10, 2, 15, 12, 2},
        {"other depth", 15, 10, 2, 16, 10, 2},
        {"eight bits", 8, 10, 2, 8, 10, 2},
    };
    for (const auto &c : cases) {
        BITMAP *src = keep(create_bitmap_ex(c.src_depth, c.src_w, c.src_h));
        BITMAP *dst = keep(create_bitmap_ex(c.dst_depth, c.dst_w, c.dst_h));
        clear_to_color(src, 0x12);
        clear_to_color(dst, 0x21);
        scale_brightness(src, dst, 16);
        for (int y = 0; y < c.dst_h; y++)
            for (int x = 0; x < c.dst_w; x++)
                ASSERT_EQ(getpixel(dst, x, y), 0x21) << c.name;
    }
    BITMAP *b = keep(create_bitmap_ex(16, 4, 4));
    // A null source or destination must be accepted without effect.
    scale_brightness(nullptr, b, 16);
    scale_brightness(b, nullptr, 16);
}

} // namespace
