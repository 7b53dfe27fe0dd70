// Map from image: colour legend, scan order, start markers, turret slots and bad images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/game_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// A plain colour triple, turned into a pixel value by makecol_depth, so one value works for 24-
// and 32-bit canvases alike.
struct rgb {
    int r, g, b;
};

// Legend colours the loader reads: the base grounds become codes 2, 6 and 10, WALL becomes 11 and
// OBSTACLE becomes 14, any turret colour becomes 12, and the two markers set the tanks' start
// tiles.
const rgb GREEN = {0, 255, 0}, YELLOW = {255, 255, 128}, WATER = {0, 0, 255};
const rgb WALL = {128, 128, 128}, OBSTACLE = {128, 64, 0};
const rgb NEUTRAL_TURRET = {0, 128, 0}, RED_TURRET = {255, 0, 0}, BLUE_TURRET = {64, 0, 255};
const rgb RED_MARKER = {255, 0, 128}, BLUE_MARKER = {128, 128, 255};

// A 24-bit image filled with one colour; images are saved as files because
// the builder takes a path.
class MapImageTest : public ::testing::Test {
protected:
    // Depth is 24 unless a test asks for 32, as the 32-bit test does.
    BITMAP *canvas(int w, int h, rgb fill, int depth = 24)
    {
        BITMAP *b = create_bitmap_ex(depth, w, h);
        clear_to_color(b, makecol_depth(depth, fill.r, fill.g, fill.b));
        return b;
    }

    // The colour is made at the bitmap's own depth, so the same rgb gives the matching pixel on
    // any canvas.
    static void dot(BITMAP *b, int x, int y, rgb c)
    {
        putpixel(b, x, y, makecol_depth(bitmap_color_depth(b), c.r, c.g, c.b));
    }

    // Writes the image and then destroys b, so the caller must not touch b afterwards. The pid in
    // the name keeps parallel test processes apart, and the path is kept for TearDown.
    std::string save(BITMAP *b, const char *name, const RGB *palette = nullptr)
    {
        std::string path = ::testing::TempDir() + "quarrix_map_" + std::to_string(getpid()) + "_" + name;
        EXPECT_EQ(save_bitmap(path.c_str(), b, palette), 0) << path;
        destroy_bitmap(b);
        saved.push_back(path);
        return path;
    }

    // Deletes every recorded path; a path recorded twice just fails its second unlink, and the
    // result is ignored.
    void TearDown() override
    {
        for (const std::string &p : saved)
            unlink(p.c_str());
    }

    // Reads map_grid, the global tile grid the loader fills.
    static int cell(int x, int y) { return getpixel(map_grid, x, y); }

    std::vector<std::string> saved;
};

// Row 1 holds one pixel per legend colour. The markers sit on row 2 because loading refuses an
// image without both start tiles. {1, 2, 3} is outside the legend and is expected to give 17, like
// {191, 0, 0}. Tiles are 32 pixels, so 11 columns give 352.
TEST_F(MapImageTest, SizeAndSpecialCodesFollowTheLegend)
{
    struct {
        rgb colour;
        int code;
    } const legend[] = {
        {WALL, 11},        {OBSTACLE, 14},    {{96, 96, 96}, 15}, {{64, 64, 64}, 16},
        {{191, 0, 0}, 17}, {{0, 0, 0}, 18},   {{32, 32, 32}, 19}, {{64, 0, 0}, 20},
        {{160, 80, 0}, 21}, {{140, 70, 0}, 23}, {{1, 2, 3}, 17},
    };
    const int n = sizeof legend / sizeof legend[0];
    BITMAP *b = canvas(n, 3, GREEN);
    for (int i = 0; i < n; i++)
        dot(b, i, 1, legend[i].colour);
    dot(b, 0, 2, RED_MARKER);
    dot(b, 1, 2, BLUE_MARKER);
    load_map_from_image(save(b, "legend.bmp").c_str());
    spawn_map_things();

    EXPECT_EQ(map_w, n);
    EXPECT_EQ(map_h, 3);
    EXPECT_EQ(map_w_px, n * 32);
    EXPECT_EQ(map_h_px, 96);
    EXPECT_EQ(turret_index_grid->w, n);
    // The index grid holds turret slot + 1, up to 256, which does not fit in 8 bits.
    EXPECT_EQ(bitmap_color_depth(turret_index_grid), 16);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(cell(i, 1), legend[i].code) << "colour " << i;
    EXPECT_EQ(turret_count, 0);
}

// Each middle pixel is either a base colour or a blend colour. After the fix-up, a blend cell
// surrounded by one ground takes that ground's plain code. For example, the yellow blend in water
// gives 10, and all nine cells, markers included, read the same code.
TEST_F(MapImageTest, BaseColoursAndBlendCells)
{
    struct {
        const char *name;
        rgb ground, middle;
        int code;
    } const cases[] = {
        {"green", GREEN, GREEN, 2},
        {"yellow", YELLOW, YELLOW, 6},
        {"water", WATER, WATER, 10},
        {"yellow blend cell in a lake", WATER, {255, 255, 0}, 10},
        {"blue blend cell in yellow ground", YELLOW, {0, 0, 128}, 6},
    };
    // Every case writes to the same file name, so each save overwrites the last.
    for (const auto &c : cases) {
        BITMAP *b = canvas(3, 3, c.ground);
        dot(b, 1, 1, c.middle);
        dot(b, 2, 1, RED_MARKER);
        dot(b, 2, 2, BLUE_MARKER);
        load_map_from_image(save(b, "base.bmp").c_str());
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 3; x++)
                EXPECT_EQ(cell(x, y), c.code) << c.name << " at " << x << "," << y;
    }
}

// The loader scans column by column, top to bottom. Slots are therefore filled in the order (0,2),
// (2,0), (2,1), whatever order the dots were painted in.
TEST_F(MapImageTest, TurretsTakeSlotsColumnByColumn)
{
    BITMAP *b = canvas(3, 3, GREEN);
    dot(b, 2, 1, NEUTRAL_TURRET);
    dot(b, 2, 0, BLUE_TURRET);
    dot(b, 0, 2, RED_TURRET);
    dot(b, 1, 1, RED_MARKER);
    dot(b, 1, 2, BLUE_MARKER);
    // Checks that loading clears slots beyond the ones the new map uses.
    turrets[7].alive = 255; // left over from an earlier map
    load_map_from_image(save(b, "turrets.bmp").c_str());
    spawn_map_things();

    struct {
        int tile_x, tile_y, side_a, side_b;
    } const expected[] = {{0, 2, 1, 2}, {2, 0, 0, 1}, {2, 1, 0, 2}};
    ASSERT_EQ(turret_count, 3);
    for (int i = 0; i < 3; i++) {
        const turret &t = turrets[i];
        EXPECT_EQ(t.alive, 255);
        // A turret stands at its tile's centre: tile 2 gives 2*32+16 = 80.
        EXPECT_EQ(t.x, expected[i].tile_x * 32 + 16);
        EXPECT_EQ(t.y, expected[i].tile_y * 32 + 16);
        EXPECT_EQ(t.side_a, expected[i].side_a) << "slot " << i;
        EXPECT_EQ(t.side_b, expected[i].side_b) << "slot " << i;
        EXPECT_EQ(cell(expected[i].tile_x, expected[i].tile_y), 12);
        // Slot i is stored as i + 1, so 0 means no turret, as the marker tile at (1,1) shows.
        EXPECT_EQ(getpixel(turret_index_grid, expected[i].tile_x, expected[i].tile_y), i + 1);
    }
    EXPECT_EQ(turrets[7].alive, 0);
    EXPECT_EQ(getpixel(turret_index_grid, 1, 1), 0);
}

struct marker_case {
    const char *name;
    int w, h;
    rgb ground;
    // Dots are painted in list order, so a later dot overwrites an earlier one at the same pixel.
    std::vector<std::pair<std::pair<int, int>, rgb>> dots; // in painting order
    // code is the terrain code the start tile is expected to hold.
    int tank, tile_x, tile_y, code;                         // start tile of that tank and its code
};

// With a column-by-column scan, the last marker met wins. A marker tile takes the terrain of the
// previous scanned pixel, so the blue marker at (1,0) gets the wall from (0,2), code 11. A marker
// already replaced passes on its new terrain. The very first pixel has no predecessor and takes
// the ground.
TEST_F(MapImageTest, StartMarkers)
{
    const marker_case cases[] = {
        {"later column wins", 4, 3, GREEN,
         {{{3, 0}, RED_MARKER}, {{1, 2}, RED_MARKER}, {{0, 1}, BLUE_MARKER}}, 0, 3, 0, 2},
        {"lower in the same column wins", 4, 3, GREEN,
         {{{1, 2}, RED_MARKER}, {{1, 0}, RED_MARKER}, {{0, 1}, BLUE_MARKER}}, 0, 1, 2, 2},
        {"takes the terrain of the pixel above", 3, 3, GREEN,
         {{{1, 0}, OBSTACLE}, {{1, 1}, RED_MARKER}, {{0, 1}, BLUE_MARKER}}, 0, 1, 1, 14},
        {"at the top, takes the bottom of the previous column", 3, 3, GREEN,
         {{{0, 2}, WALL}, {{1, 0}, BLUE_MARKER}, {{2, 2}, RED_MARKER}}, 1, 1, 0, 11},
        {"a replaced marker counts as the pixel before", 3, 3, GREEN,
         {{{0, 0}, WALL}, {{0, 1}, RED_MARKER}, {{0, 2}, BLUE_MARKER}}, 1, 0, 2, 11},
        {"at the very first pixel, takes the ground around it", 3, 3, WATER,
         {{{0, 0}, RED_MARKER}, {{2, 2}, BLUE_MARKER}}, 0, 0, 0, 10},
    };
    for (const marker_case &c : cases) {
        BITMAP *b = canvas(c.w, c.h, c.ground);
        for (const auto &d : c.dots)
            dot(b, d.first.first, d.first.second, d.second);
        load_map_from_image(save(b, "marker.bmp").c_str());
        spawn_map_things();
        EXPECT_EQ(tanks[c.tank].x, c.tile_x * 32 + 16) << c.name;
        EXPECT_EQ(tanks[c.tank].y, c.tile_y * 32 + 16) << c.name;
        EXPECT_EQ(cell(c.tile_x, c.tile_y), c.code) << c.name;
    }
}

// A colour outside the legend must not read as code 0 ("the red tank is
// here"): an explosion there would scar the red tank's ground wherever it is.
TEST_F(MapImageTest, UnknownColourBlocksButClaimsNoTank)
{
    BITMAP *b = canvas(3, 3, GREEN);
    // The unknown colour is expected to become 17, an impassable code, at tile (1,1).
    dot(b, 1, 1, {1, 2, 3});
    dot(b, 0, 1, RED_MARKER);
    dot(b, 2, 2, BLUE_MARKER);
    // A fixed seed makes any randomness in init_match and the explosion repeat from run to run.
    srand(1);
    load_map_from_image(save(b, "unknown.bmp").c_str());
    init_match();

    EXPECT_EQ(cell(1, 1), 17);
    EXPECT_FALSE(passable[cell(1, 1)]);
    int red_ground = tanks[0].ground;
    // 48 is the centre of tile (1,1): 1*32+16. The checks then confirm that the red tank's ground
    // and strength are unchanged.
    spawn_explosion(48, 48, 0, 0, 1, -1);
    update_explosions();
    EXPECT_EQ(tanks[0].ground, red_ground);
    EXPECT_EQ(tanks[0].strength, 512);
}

// A marker right below a turret pixel would make the start tile a turret,
// and every respawn would land inside it.
TEST_F(MapImageTest, MarkerBelowATurretIsRefusedNamingTheTile)
{
    BITMAP *b = canvas(3, 3, GREEN);
    // The red marker below would take code 12 from this turret pixel, so the loader must exit
    // naming the file and tile (1, 1).
    dot(b, 1, 0, BLUE_TURRET);
    dot(b, 1, 1, RED_MARKER);
    dot(b, 2, 2, BLUE_MARKER);
    std::string path = save(b, "under_turret.bmp");
    // EXPECT_EXIT runs the load in a child process, so exit status 1 ends only that child. The
    // parentheses are escaped because the pattern is a regex.
    EXPECT_EXIT(load_map_from_image(path.c_str()), ::testing::ExitedWithCode(1),
                "under_turret.bmp puts the red tank's start tile \\(1, 1\\) on a turret");
}

TEST_F(MapImageTest, TwoHundredFiftySixTurretsLoadAndOneMoreOverflows)
{
    BITMAP *full = canvas(17, 16, GREEN);
    // Columns 1 to 16 hold 16 turrets each, and column 0 keeps the markers. Turret 255 lands at
    // (16,15), slot 255, and is stored as 256.
    for (int i = 0; i < 256; i++)
        dot(full, 1 + i / 16, i % 16, NEUTRAL_TURRET);
    dot(full, 0, 1, RED_MARKER);
    dot(full, 0, 2, BLUE_MARKER);
    load_map_from_image(save(full, "256.bmp").c_str());
    spawn_map_things();
    EXPECT_EQ(turret_count, 256);
    EXPECT_EQ(getpixel(turret_index_grid, 16, 15), 256);

    BITMAP *over = canvas(18, 16, GREEN);
    // Turret 256 starts column 17, hence the width of 18.
    for (int i = 0; i < 257; i++)
        dot(over, 1 + i / 16, i % 16, NEUTRAL_TURRET);
    dot(over, 0, 1, RED_MARKER);
    dot(over, 0, 2, BLUE_MARKER);
    std::string path = save(over, "257.bmp");
    EXPECT_EXIT(load_map_from_image(path.c_str()), ::testing::ExitedWithCode(1),
                "Overflow error: number of turrets > 256\n");
}

TEST_F(MapImageTest, ThirtyTwoBitImageMatchesTheLegendExactly)
{
    BITMAP *b = canvas(3, 3, WATER, 32);
    dot(b, 1, 0, WALL);
    dot(b, 2, 0, BLUE_TURRET);
    dot(b, 0, 1, RED_MARKER);
    dot(b, 2, 2, BLUE_MARKER);
    // At depth 32 the file is saved as TGA. Reloading it with conversion off proves it really
    // holds 32 bits.
    std::string path = save(b, "deep.tga");
    set_color_conversion(COLORCONV_NONE);
    BITMAP *stored = load_bitmap(path.c_str(), nullptr);
    // Restores the default conversion so the map load below, and later tests, convert as usual.
    set_color_conversion(COLORCONV_TOTAL);
    ASSERT_TRUE(stored);
    ASSERT_EQ(bitmap_color_depth(stored), 32) << "the fixture must really be a 32-bit file";
    destroy_bitmap(stored);

    load_map_from_image(path.c_str());
    spawn_map_things();
    EXPECT_EQ(cell(0, 0), 10);
    EXPECT_EQ(cell(1, 0), 11);
    EXPECT_EQ(cell(2, 0), 12);
    EXPECT_EQ(turret_team(&turrets[0]), TEAM_BLUE);
    // The red marker at (0,1) puts tank 0 at y = 1*32+16 = 48.
    EXPECT_EQ(tanks[0].y, 48);
}

// A bottom-up BMP with Windows' 108- or 124-byte header, written byte by
// byte: rows of (r, g, b), the pixel bytes in the order the masks give.
std::string new_header_bmp(const std::vector<std::vector<rgb>> &rows, int header, int bits,
                           int packing, const uint32_t masks[4])
{
    // Writes the low n bytes of v, least significant first.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += (char)(v >> 8 * i & 255);
        return s;
    };
    int w = (int)rows[0].size(), h = (int)rows.size();
    std::string pixels;
    // BMP rows are stored bottom-up, so the last row of rows is written first.
    for (int y = h - 1; y >= 0; y--) {
        std::string row;
        for (const rgb &c : rows[y]) {
            if (bits == 24) {
                // 24-bit pixels are stored as blue, green, red.
                row += std::string{(char)c.b, (char)c.g, (char)c.r};
                continue;
            }
            uint32_t v = 0;
            const int part[3] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; k++)
                v |= (uint32_t)part[k] << __builtin_ctz(masks[k]);
            // The alpha mask ANDed with 0x7F7F7F7F gives 0x7F in the alpha byte for argb or rgba,
            // which the loader must ignore.
            row += le(v | (masks[3] & 0x7F7F7F7Fu), 4); // half-transparent
        }
        // Rows are padded to a multiple of four bytes: three 24-bit pixels take 9 bytes, padded to
        // 12.
        row.resize((row.size() + 3) / 4 * 4, '\0');
        pixels += row;
    }
    // Size, width, a positive height (bottom-up), one plane, bits, compression (packing), image
    // size, two resolutions, then zero for the two colour counts.
    std::string info = le(header, 4) + le(w, 4) + le(h, 4) + le(1, 2) + le(bits, 2) + le(packing, 4) +
                       le((uint32_t)pixels.size(), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4);
    for (int k = 0; k < 4; k++)
        info += le(masks[k], 4);
    info += "BGRs";
    // The colour-space tag follows the masks, and the rest of the 108- or 124-byte header is zero.
    info.resize(header, '\0');
    // 14-byte file header: signature, file size, a reserved zero, then the pixel offset, which is
    // 14 plus the info header.
    return "BM" + le(14 + header + (uint32_t)pixels.size(), 4) + le(0, 4) + le(14 + header, 4) + info + pixels;
}

TEST_F(MapImageTest, NewerBmpHeadersAreReadWithAlphaIgnoredOrRefusedWithAReason)
{
    const std::vector<std::vector<rgb>> rows = {
        {WATER, WALL, BLUE_TURRET},
        {RED_MARKER, BLUE_MARKER, WATER},
    };
    const uint32_t argb[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    const uint32_t rgba[4] = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};
    const uint32_t ten_bits[4] = {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000};
    struct {
        const char *name;
        int header, bits, packing;
        const uint32_t *masks;
        const char *refusal; // null: the map loads
    } const cases[] = {
        {"ImageMagick: 124 bytes, bit fields with alpha", 124, 32, 3, argb, nullptr},
        {"108 bytes, bit fields", 108, 32, 3, argb, nullptr},
        {"alpha first, red in the high byte", 124, 32, 3, rgba, nullptr},
        {"alpha bit fields code", 124, 32, 6, argb, nullptr},
        {"32 bits without bit fields", 124, 32, 0, argb, nullptr},
        {"24 bits", 124, 24, 0, argb, nullptr},
        {"10-bit fields", 124, 32, 3, ten_bits,
         "bit fields that are not 8 bits each, which cannot be read; save the map as a 24-bit BMP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, so each case's file overwrites the last.
        std::string path = ::testing::TempDir() + "quarrix_map_" + std::to_string(getpid()) + "_v5.bmp";
        saved.push_back(path);
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::string bytes = new_header_bmp(rows, c.header, c.bits, c.packing, c.masks);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        if (c.refusal) {
            EXPECT_EXIT(load_map_from_image(path.c_str()), ::testing::ExitedWithCode(1), c.refusal);
            continue;
        }
        load_map_from_image(path.c_str());
        spawn_map_things();
        EXPECT_EQ(map_w, 3);
        EXPECT_EQ(map_h, 2);
        EXPECT_EQ(cell(0, 0), 10);
        EXPECT_EQ(cell(1, 0), 11);
        EXPECT_EQ(cell(2, 0), 12);
        EXPECT_EQ(turret_count, 1);
        EXPECT_EQ(turret_team(&turrets[0]), TEAM_BLUE);
        EXPECT_EQ(tanks[0].x, 16);
        EXPECT_EQ(tanks[0].y, 48);
        EXPECT_EQ(tanks[1].x, 48);
    }
}

TEST_F(MapImageTest, BadImagesEndTheProgramWithAClearMessage)
{
    PALETTE pal;
    // A grey palette, i/4, keeps entries within 0 to 63.
    for (int i = 0; i < 256; i++)
        pal[i].r = pal[i].g = pal[i].b = i / 4;
    BITMAP *eight = create_bitmap_ex(8, 4, 4);
    clear_to_color(eight, 3);
    std::string eight_path = save(eight, "eight.bmp", pal);

    BITMAP *no_blue = canvas(3, 3, GREEN);
    dot(no_blue, 1, 1, RED_MARKER);
    std::string no_blue_path = save(no_blue, "no_blue.bmp");

    BITMAP *no_red = canvas(3, 3, GREEN);
    dot(no_red, 1, 1, BLUE_MARKER);
    std::string no_red_path = save(no_red, "no_red.bmp");

    std::string missing = ::testing::TempDir() + "quarrix_no_such_map.bmp";
    // save records the path for cleanup, and the file is then overwritten with text.
    std::string not_an_image = save(canvas(1, 1, GREEN), "text.bmp");
    FILE *f = fopen(not_an_image.c_str(), "w");
    fputs("this is not a picture\n", f);
    fclose(f);

    struct {
        std::string path;
        const char *pattern;
    } const cases[] = {
        {missing, "Could not load the map image .*quarrix_no_such_map.bmp"},
        {not_an_image, "Could not load the map image .*text.bmp"},
        {eight_path, "8-bit colours; a map must be a 24-bit true-colour image"},
        {no_blue_path, "no start tile for the blue tank"},
        {no_red_path, "no start tile for the red tank"},
    };
    for (const auto &c : cases)
        EXPECT_EXIT(load_map_from_image(c.path.c_str()), ::testing::ExitedWithCode(1), c.pattern) << c.path;
}

} // namespace
