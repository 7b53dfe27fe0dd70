// Frame composition: object layers and their lighting, the map markers, the fade-in and the cameras.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "draw/draw_local.h"
#include "engine/engine_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include <allegro/internal/aintern.h>
#include "support.h"

namespace {

// With the 32-pixel tiles these tests assume (the light and marker lookups divide by 32), the
// world is 1280 pixels square. The camera cases expecting 960 and 824 are 1280 less the view's
// width and height.
const int MAP_TILES = 40;

struct pixel_pos {
    int x, y;
};

// The pixels a text covers when drawn by the built-in font at (x, y).
std::vector<pixel_pos> glyph_pixels(const char *text, int x, int y)
{
    // The scratch bitmap is exactly the text's size, cleared to 0. Passing -1 as the background
    // leaves the unpainted pixels at 0, so every non-zero pixel read back is a glyph pixel,
    // shifted by (x, y).
    BITMAP *b = create_bitmap_ex(16, text_length(font, text), text_height(font));
    clear_to_color(b, 0);
    textout_ex(b, font, text, 0, 0, makecol(255, 255, 255), -1);
    std::vector<pixel_pos> out;
    for (int j = 0; j < b->h; j++)
        for (int i = 0; i < b->w; i++)
            if (getpixel(b, i, j))
                out.push_back({x + i, y + j});
    destroy_bitmap(b);
    return out;
}

// Compares the decoded 8-bit components instead of the packed ints, so colours built by different
// calls match whenever their 16-bit components agree.
bool same_colour(int a, int b)
{
    rgb8 x = colour_of(16, a), y = colour_of(16, b);
    return x.r == y.r && x.g == y.g && x.b == y.b;
}

// A tank's drawn outline and barrel around (x, y), facing +x.
void pose_tank(tank &t, float x, float y)
{
    // The hull square spans 10 pixels each way from the truncated position, and the muzzle sits 20
    // pixels to the right. The lighting test's probes at (-7, +7), (+15, 0) and (+0, +3) rely on
    // this to hit the hull, the barrel and the turret.
    t.x = x;
    t.y = y;
    int ix = static_cast<int>(x), iy = static_cast<int>(y);
    t.corner[0] = {ix - 10, iy - 10};
    t.corner[1] = {ix + 10, iy - 10};
    t.corner[2] = {ix + 10, iy + 10};
    t.corner[3] = {ix - 10, iy + 10};
    t.muzzle_x = ix + 20;
    t.muzzle_y = iy;
}

// A living turret in pool slot i at (x, y), its barrel of the given length facing +x.
turret &show_turret(int i, int x, int y, int barrel, int team)
{
    // Setting turret_count to i + 1 makes slot i the last one counted. Slots below i keep whatever
    // state earlier tests left in them.
    turret &t = turrets[i];
    t.alive = 255;
    t.x = x;
    t.y = y;
    t.reload = barrel;
    t.muzzle_x = x + barrel;
    t.muzzle_y = y;
    turret_set_side(&t, team);
    turret_count = i + 1;
    return t;
}

// The right and bottom edges are inclusive: a camera at x 300 covers world columns 300 to 300 +
// view_w - 1.
void set_camera(int p, int x, int y)
{
    views[p].cam_x = x;
    views[p].cam_y = y;
    views[p].cam_right = x + view_w - 1;
    views[p].cam_bottom = y + view_h - 1;
}

// Each test starts from a 40 x 40 green world, a neutral light map, grey buffers, both views side
// by side in the back buffer, and both tanks parked far from the area the tests draw in.
class Frame : public ::testing::Test {
protected:
    BITMAP *tile = nullptr;

    void SetUp() override
    {
        srand(7);
        make_test_world(MAP_TILES, MAP_TILES, TERRAIN_GREEN);
        // The light map holds one 24-bit pixel per tile. A grey of 128 is the neutral light, as
        // the first light_color case shows: it leaves (200, 100, 48) unchanged.
        light_map = create_bitmap_ex(24, MAP_TILES, MAP_TILES);
        clear_to_color(light_map, makecol24(128, 128, 128));
        back_buffer = create_bitmap_ex(16, screen_w, screen_h);
        fade_buffer = create_bitmap_ex(16, screen_w, screen_h);
        screen = create_bitmap_ex(16, screen_w, screen_h);
        clear_to_color(back_buffer, makecol(96, 96, 96));
        clear_to_color(fade_buffer, 0);
        // Both views are sub-bitmaps of the back buffer, starting 8 rows down. Whatever a view
        // draws lands in the back buffer, which is why the fade test reads the back buffer 8 rows
        // below the world position.
        left_view = create_sub_bitmap(back_buffer, 0, 8, view_w, view_h);
        right_view = create_sub_bitmap(back_buffer, view_w, 8, view_w, view_h);

        // A uniform grey ground, so the map draws the same picture whatever the engine does.
        tile = create_bitmap_ex(16, TILE_SIZE, TILE_SIZE);
        // The tile grey matches the back buffer's clear colour, 96, so ground pixels read the same
        // whether the engine drew them or not.
        clear_to_color(tile, makecol(96, 96, 96));
        // engine_init comes first, then the tiles, gamma, map and light map are handed to the
        // engine; the small-map test calls engine_set_map again after replacing the bitmaps.
        engine_init(TILE_SIZE);
        for (int i = 0; i < TERRAIN_COUNT; i++)
            engine_upload_tile(i, tile);
        engine_set_gamma(128);
        engine_set_map(map_grid, 0, 0);
        engine_set_light_map(light_map, 0, 0);

        for (int p = 0; p < 2; p++) {
            tanks[p].team = p == 0 ? TEAM_RED : TEAM_BLUE;
            tanks[p].idle_countdown = 100;
            tanks[p].strength = 512;
            tanks[p].ground = TERRAIN_GREEN;
        }
        // Both tanks far from the part of the world the tests look at.
        pose_tank(tanks[0], 1200, 1200);
        pose_tank(tanks[1], 1100, 1200);
        // The two tanks' tiles hold 0 and 1, the marker values the marker test expects to find
        // unchanged after a frame.
        map_grid->line[1200 / 32][1200 / 32] = 0;
        map_grid->line[1200 / 32][1100 / 32] = 1;
        set_camera(0, 0, 0);
        set_camera(1, 0, 0);
        // A tick count of 100 is past the 32-tick fade, so by default the screen receives the
        // unfaded picture.
        tick_count = 100;
        fire_frames_ready = false;
        // With explode_data null and the fire frames not ready, explosions and fires have nothing
        // to draw unless a test sets them up.
        explode_data = nullptr;
    }

    void TearDown() override
    {
        // The engine is reset before the bitmaps it was given are destroyed. The sub-bitmaps go
        // before the back buffer whose memory they share.
        engine_reset();
        destroy_bitmap(left_view);
        destroy_bitmap(right_view);
        destroy_bitmap(back_buffer);
        destroy_bitmap(fade_buffer);
        destroy_bitmap(screen);
        destroy_bitmap(light_map);
        destroy_bitmap(tile);
        // The globals are nulled so no later test can reach a destroyed bitmap through them.
        screen = nullptr;
        left_view = right_view = back_buffer = fade_buffer = nullptr;
        light_map = nullptr;
        free_test_world();
    }

    // The left view's pixel at (x, y) in a frame without the object, then in one with it.
    void draw_off_then_on(uint8_t &active, int x, int y, int *before, int *after)
    {
        // The flag is taken by reference, so the same helper switches any pool object off and on;
        // only that one object differs between the two frames.
        active = 0;
        draw_frame();
        *before = getpixel(left_view, x, y);
        active = 255;
        draw_frame();
        *after = getpixel(left_view, x, y);
    }

    void set_light(int x, int y, int r, int g, int b)
    {
        // World pixels are divided by 32 to find the tile, so (150, 150) and (166, 150) fall in
        // tiles 4 and 5 and can be lit differently.
        putpixel(light_map, x / 32, y / 32, makecol24(r, g, b));
    }
};

TEST_F(Frame, TankPartsAreLitByTheLightUnderTheTank)
{
    struct {
        int r, g, b;
    } lights[] = {{128, 128, 128}, {64, 64, 64}, {255, 255, 255}, {64, 128, 255}};
    pose_tank(tanks[0], 100, 100);
    for (auto l : lights) {
        SCOPED_TRACE(testing::Message() << "light " << l.r << "," << l.g << "," << l.b);
        set_light(100, 100, l.r, l.g, l.b);
        draw_frame();
        // A light of 128 is the identity, since c * 128 >> 7 = c. A full-strength 255 on 255 gives
        // 510, which is capped at 255.
        auto scaled = [](int c, int light) { return std::min(c * light >> 7, 255); };
        // Hull in the shade colour (128, 0, 0), barrel grey, turret in the side colour.
        EXPECT_TRUE(same_colour(getpixel(left_view, 93, 107), makecol(scaled(128, l.r), 0, 0)));
        EXPECT_TRUE(same_colour(getpixel(left_view, 115, 100),
                                makecol(scaled(128, l.r), scaled(128, l.g), scaled(128, l.b))));
        EXPECT_TRUE(same_colour(getpixel(left_view, 100, 103), makecol(scaled(255, l.r), 0, 0)));
    }
}

// Worked numbers for the third case: 200 * 255 >> 7 = 398, capped to 255; 100 * 64 >> 7 = 50; 48 *
// 192 >> 7 = 72.
TEST_F(Frame, LightColourScalesEachComponentAndSaturates)
{
    struct {
        int light;
        int r, g, b;
        int er, eg, eb;
    } cases[] = {
        {makecol24(128, 128, 128), 200, 100, 48, 200, 100, 48},
        {makecol24(0, 0, 0), 200, 100, 48, 0, 0, 0},
        {makecol24(255, 64, 192), 200, 100, 48, 255, 50, 72},
    };
    for (auto c : cases) {
        rgb8 got = colour_of(16, light_color(c.light, makecol(c.r, c.g, c.b)));
        rgb8 want = colour_of(16, makecol(c.er, c.eg, c.eb));
        EXPECT_EQ(got.r, want.r);
        EXPECT_EQ(got.g, want.g);
        EXPECT_EQ(got.b, want.b);
    }
}

TEST_F(Frame, TankNearTheSeamIsInBothViewsAndClippedToEach)
{
    // The hull spans world x 306 to 326. The left view ends at column 319, while a right camera at
    // x 300 shows world x 316 at its column 16.
    pose_tank(tanks[0], 316, 200);
    int red = makecol(255, 0, 0);

    set_camera(1, 300, 0);
    draw_frame();
    EXPECT_TRUE(same_colour(getpixel(left_view, 319, 200), red));
    EXPECT_TRUE(same_colour(getpixel(right_view, 16, 200), red));

    // With the right view looking elsewhere, nothing of the tank spills across the seam.
    set_camera(1, 640, 0);
    draw_frame();
    EXPECT_TRUE(same_colour(getpixel(left_view, 319, 200), red));
    for (int x = 0; x < 4; x++)
        EXPECT_FALSE(same_colour(getpixel(right_view, x, 200), red)) << "column " << x;
}

TEST_F(Frame, FinishedTurretHasBlackBarrelAndAimedTurretShowsHpInItsPlayersViewOnly)
{
    // The barrel runs from x 208 to the muzzle at 228, so (222, 304) lies on it. With aimed_by set
    // to 0, the hit points "256" are expected as white text at the turret's position in the left
    // view only, while the right view shows green at (208, 310).
    turret &t = show_turret(0, 208, 304, 20, TEAM_NEUTRAL);
    t.progress = 100;
    t.hp = 256;
    t.aimed_by = 0;
    set_camera(1, 0, 0);
    draw_frame();

    EXPECT_EQ(getpixel(left_view, 222, 304), 0);
    EXPECT_EQ(getpixel(right_view, 222, 304), 0);
    EXPECT_TRUE(same_colour(getpixel(right_view, 208, 310), makecol(0, 255, 0)));

    int white = makecol(255, 255, 255);
    auto glyphs = glyph_pixels("256", 208, 304);
    int white_left = 0, white_right = 0;
    for (auto p : glyphs) {
        white_left += same_colour(getpixel(left_view, p.x, p.y), white);
        white_right += same_colour(getpixel(right_view, p.x, p.y), white);
    }
    EXPECT_EQ(white_left, static_cast<int>(glyphs.size()));
    EXPECT_EQ(white_right, 0);
}

TEST_F(Frame, TurretUnderConstructionShowsItsPercentage)
{
    // The muzzle is at 135, so (130, 304) is on the barrel and must not be black. The "0%" text is
    // expected 16 pixels left of and above the turret.
    turret &t = show_turret(3, 112, 304, 23, TEAM_BLUE);
    t.progress = 0;
    t.hp = 10;
    t.aimed_by = 255;
    t.ground = TERRAIN_GREEN;
    draw_frame();

    // No black barrel on a turret that is still rising.
    EXPECT_NE(getpixel(left_view, 130, 304), 0);
    int white = makecol(255, 255, 255);
    for (auto p : glyph_pixels("0%", 96, 288))
        EXPECT_TRUE(same_colour(getpixel(left_view, p.x, p.y), white)) << p.x << "," << p.y;
}

TEST_F(Frame, ShellsAreTwoDiagonalBlackPixels)
{
    shells[5].active = 255;
    // The coordinates are truncated, not rounded: 50.7 gives column 50, not 51. The second pixel
    // is one step down and right; the pixel beside the first keeps the ground.
    shells[5].x = 50.7f;
    shells[5].y = 60.2f;
    draw_frame();
    EXPECT_EQ(getpixel(left_view, 50, 60), 0);
    EXPECT_EQ(getpixel(left_view, 51, 61), 0);
    EXPECT_NE(getpixel(left_view, 51, 60), 0);
}

TEST_F(Frame, SmokeIsSkippedInCompleteDarknessOnly)
{
    // The puff's centre lies in a tile of the given light; the pixel looked at
    // lies inside the puff but on the next tile, whose ground stays lit.
    struct {
        int light;
        bool drawn;
    } cases[] = {{0, false}, {8, true}, {128, true}};
    // Slot 200 shows the puff's lookup works deep in the pool. With a radius of 20 centred at
    // (150, 150), the probe at (166, 150) lies inside the puff but in the next tile.
    smoke_puff &s = smoke_puffs[200];
    s.x = 150;
    s.y = 150;
    s.size = 20;
    s.life = 255;
    s.colour = makecol(255, 255, 255);
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "light " << c.light);
        set_light(150, 150, c.light, c.light, c.light);
        int before, after;
        draw_off_then_on(s.active, 166, 150, &before, &after);
        // Expecting exactly the lit colour means a puff with a life of 255 covers the ground
        // fully; a light of 8 is dim but still counts as lit.
        if (c.drawn)
            EXPECT_TRUE(same_colour(after, light_color(makecol24(c.light, c.light, c.light),
                                                       makecol(255, 255, 255))));
        else
            EXPECT_EQ(after, before);
    }
}

TEST_F(Frame, RingsFadeWithTheirIntensity)
{
    ring &r = rings[31];
    r.active = 255;
    r.x = 160;
    r.y = 160;
    r.radius = 10;
    r.colour = makecol(255, 255, 255);
    r.intensity = 0;
    draw_frame();
    // (170, 160) lies on the radius-10 outline. A ring drawn at intensity 0 must differ from the
    // full white it shows at 255.
    int faded = getpixel(left_view, 170, 160);
    r.intensity = 255;
    draw_frame();
    EXPECT_TRUE(same_colour(getpixel(left_view, 170, 160), makecol(255, 255, 255)));
    EXPECT_FALSE(same_colour(faded, makecol(255, 255, 255)));
    // An outline: the centre keeps the ground.
    EXPECT_FALSE(same_colour(getpixel(left_view, 160, 160), makecol(255, 255, 255)));
}

TEST_F(Frame, ExplosionIsCulledByItsCentre)
{
    BITMAP *picture = create_bitmap_ex(16, 120, 120);
    clear_to_color(picture, makecol(255, 255, 255));
    // There are 30 picture entries, all the same white bitmap, then a DAT_END entry that ends the
    // list.
    DATAFILE frames[31];
    for (int k = 0; k < 30; k++)
        frames[k] = {picture, DAT_BITMAP, 0, nullptr};
    frames[30] = {nullptr, DAT_END, 0, nullptr};
    explode_data = frames;
    set_camera(0, 200, 100);
    set_camera(1, 900, 900);

    struct {
        float left_of_view;
        bool drawn;
    } cases[] = {{30, false}, {20, true}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.left_of_view << " px left of the view");
        explosion &e = explosions[0];
        e.x = 200 - c.left_of_view;
        e.y = 300;
        e.age = 4;
        int before, after;
        draw_off_then_on(e.active, 5, 200, &before, &after);
        if (c.drawn)
            EXPECT_GT(colour_of(16, after).g, colour_of(16, before).g + 100);
        else
            EXPECT_EQ(after, before);
    }
    explode_data = nullptr;
    destroy_bitmap(picture);
}

// Explosions and smoke are drawn into both views object by object; each view
// still gets them in pool order, as the library's calls one view after the
// other would draw them, whatever the other view shows.
TEST_F(Frame, ExplosionsAndSmokePileUpInPoolOrderInEachView)
{
    BITMAP *pictures[3];
    DATAFILE frames[31];
    for (int k = 0; k < 3; k++) {
        pictures[k] = create_bitmap_ex(16, 120, 120);
        // The pictures are cleared to the mask colour, so the sprite draw only adds the circles.
        clear_to_color(pictures[k], bitmap_mask_color(pictures[k]));
        circlefill(pictures[k], 60, 60, 30 + 10 * k, makecol(40 + 70 * k, 200 - 60 * k, 90));
    }
    for (int k = 0; k < 30; k++)
        frames[k] = {pictures[k % 3], DAT_BITMAP, 0, nullptr};
    frames[30] = {nullptr, DAT_END, 0, nullptr};
    explode_data = frames;
    // prepare_pictures runs only after explode_data points at these frames. blend_forget_prepared
    // is called at the end, before the pictures are destroyed.
    prepare_pictures();
    for (int i = 0; i < 6; i++) {
        // The explosions take every fifth slot and the puffs every twentieth, at overlapping
        // positions, so their draw order shows in the overlaps. The ages 0 to 5 pick pictures by
        // age % 3.
        explosion &e = explosions[i * 5];
        e = {};
        e.x = 140 + 23 * i;
        e.y = 150 + 11 * (i % 3);
        e.age = i;
        e.active = 255;
    }
    for (int i = 0; i < 12; i++) {
        smoke_puff &s = smoke_puffs[i * 20];
        s = {};
        s.x = 130 + 17 * i;
        s.y = 140 + 9 * (i % 4);
        s.size = 8 + i;
        s.life = 40 + 18 * i;
        s.colour = makecol(30 * i, 200 - 10 * i, 120);
        s.active = 255;
    }

    // The ground of the views alone, then the objects drawn by the library in pool order.
    std::vector<explosion> shown(explosions, explosions + MAX_EXPLOSIONS);
    std::vector<smoke_puff> puffs(smoke_puffs, smoke_puffs + MAX_SMOKE);
    for (explosion &e : explosions)
        e.active = 0;
    for (smoke_puff &s : smoke_puffs)
        s.active = 0;
    // The two cameras overlap at different offsets, so each view sees the same objects at
    // different places.
    set_camera(0, 40, 60);
    set_camera(1, 70, 50);
    draw_frame();
    BITMAP *want[2];
    for (int p = 0; p < 2; p++) {
        BITMAP *v = p == 0 ? left_view : right_view;
        want[p] = create_bitmap_ex(16, v->w, v->h);
        blit(v, want[p], 0, 0, 0, 0, v->w, v->h);
        drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
        set_add_blender(0, 0, 0, 223);
        // The reference walks each pool from its last slot to its first, so lower slots end on
        // top. draw_frame must reproduce this in both views.
        for (int i = MAX_EXPLOSIONS - 1; i >= 0; i--)
            if (shown[i].active)
                draw_trans_sprite(want[p], pictures[shown[i].age % 3],
                                  static_cast<int>(shown[i].x - views[p].cam_x - 60),
                                  static_cast<int>(shown[i].y - views[p].cam_y - 60));
        set_trans_blender(0, 0, 0, 0);
        for (int i = MAX_SMOKE - 1; i >= 0; i--)
            if (puffs[i].active) {
                // Each puff's life becomes the blender's alpha through the library's internal
                // variable, which is why the internal header is included. The colour is lit by the
                // light under the puff's centre.
                _blender_alpha = puffs[i].life;
                circlefill(want[p], puffs[i].x - views[p].cam_x, puffs[i].y - views[p].cam_y, puffs[i].size,
                           light_color(light_at(puffs[i].x, puffs[i].y), smoke_colour(puffs[i].colour)));
            }
        solid_mode();
    }

    // The saved pools are restored and the real frame is drawn. Only the first mismatching pixel
    // of each view is reported, but every mismatch is counted.
    std::copy(shown.begin(), shown.end(), explosions);
    std::copy(puffs.begin(), puffs.end(), smoke_puffs);
    draw_frame();
    for (int p = 0; p < 2; p++) {
        BITMAP *v = p == 0 ? left_view : right_view;
        int wrong = 0;
        for (int y = 0; y < v->h; y++)
            for (int x = 0; x < v->w; x++)
                if (getpixel(v, x, y) != getpixel(want[p], x, y) && wrong++ == 0)
                    ADD_FAILURE() << "view " << p << ": first wrong pixel at " << x << "," << y;
        EXPECT_EQ(wrong, 0) << "view " << p;
        destroy_bitmap(want[p]);
    }

    for (explosion &e : explosions)
        e.active = 0;
    for (smoke_puff &s : smoke_puffs)
        s.active = 0;
    explode_data = nullptr;
    blend_forget_prepared();
    for (BITMAP *b : pictures)
        destroy_bitmap(b);
}

TEST_F(Frame, FiresStandOnTheirFootAndNeedTheirFrames)
{
    make_fire_palette();
    BITMAP *flame = create_bitmap_ex(8, 64, 64);
    clear_to_color(flame, 0);
    // The single hot pixel sits at the bottom row, column 32. With the fire at (150, 250) it is
    // expected at (150, 249), so the frame is placed with its column 32 on the fire's x and its
    // bottom row one pixel above the fire's y.
    putpixel(flame, 32, 63, 150);
    // Every frame entry points to the same bitmap, so the fire's frame index 17 draws it as well.
    for (int i = 0; i < 256; i++)
        fire_frames[i] = flame;
    fires[2].active = 255;
    fires[2].x = 150;
    fires[2].y = 250;
    fires[2].frame = 17;

    struct {
        bool ready;
        bool drawn;
    } cases[] = {{true, true}, {false, false}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "frames ready " << c.ready);
        fire_frames_ready = c.ready;
        fires[2].active = 0;
        draw_frame();
        rgb8 before = colour_of(16, getpixel(left_view, 150, 249));
        fires[2].active = 255;
        draw_frame();
        rgb8 after = colour_of(16, getpixel(left_view, 150, 249));
        if (c.drawn) {
            // Heat 150 is (127, 127, 44), added onto the ground.
            EXPECT_GT(after.r, before.r + 100);
            EXPECT_GT(after.g, before.g + 100);
        } else {
            EXPECT_EQ(after.r, before.r);
            EXPECT_EQ(after.g, before.g);
        }
    }
    // The entries are cleared before the shared bitmap is destroyed, so the global table holds no
    // dangling pointers.
    for (int i = 0; i < 256; i++)
        fire_frames[i] = nullptr;
    fire_frames_ready = false;
    destroy_bitmap(flame);
}

TEST_F(Frame, MapKeepsTheTankMarkersAfterAFrame)
{
    BITMAP *copy = create_bitmap_ex(8, MAP_TILES, MAP_TILES);
    blit(map_grid, copy, 0, 0, 0, 0, MAP_TILES, MAP_TILES);
    // The tanks' ground values change before the frame; afterwards the grid must still match the
    // copy, cell by cell.
    tanks[0].ground = TERRAIN_YELLOW;
    tanks[1].ground = TERRAIN_WATER;
    draw_frame();
    for (int y = 0; y < MAP_TILES; y++)
        for (int x = 0; x < MAP_TILES; x++)
            ASSERT_EQ(map_grid->line[y][x], copy->line[y][x]) << x << "," << y;
    EXPECT_EQ(map_grid->line[1200 / 32][1200 / 32], 0);
    EXPECT_EQ(map_grid->line[1200 / 32][1100 / 32], 1);
    destroy_bitmap(copy);
}

TEST_F(Frame, ScreenGetsTheFadedPictureDuringTheFirst32Ticks)
{
    // A bright point on the ground that the fade must darken.
    pose_tank(tanks[0], 100, 100);
    // The probe at (100, 108) sits 8 rows down in the back buffer, which is the left view's
    // offset. At tick 0 the back buffer has a picture there while the screen is still black.
    int x = 100, y = 100 + 8;

    tick_count = 0;
    draw_frame();
    EXPECT_NE(getpixel(back_buffer, x, y), 0);
    EXPECT_EQ(getpixel(screen, x, y), 0);

    tick_count = 32;
    draw_frame();
    // Sampling every fifth column and every seventh row is enough to show the screen equals the
    // back buffer at tick 32.
    for (int py = 0; py < screen_h; py += 7)
        for (int px = 0; px < screen_w; px += 5)
            ASSERT_EQ(getpixel(screen, px, py), getpixel(back_buffer, px, py)) << px << "," << py;
}

class Camera : public Frame {};

TEST_F(Camera, StepsFourPixelsTowardTheLeadTargetAndRestsNearIt)
{
    // Tank at (640, 640): gun right gives the target (608, 412), down (480, 540), left (352, 412).
    // Wherever the tank would come nearer than a tile to the view's edge (a
    // camera x above 608 or below 353, a y above 608 or below 217), the
    // camera goes as far as it takes at once.
    struct {
        float angle;
        int x, y;
        int want_x, want_y;
    } cases[] = {
        {0, 500, 300, 504, 304},
        {0, 600, 500, 604, 496},
        {0, 605, 415, 605, 415},
        {0, 607, 409, 607, 409},
        {0, 612, 408, 608, 412},
        {0, 604, 416, 608, 412},
        {static_cast<float>(M_PI / 2), 480, 500, 480, 504},
        {static_cast<float>(M_PI), 400, 412, 396, 412},
        {0, 700, 500, 608, 496},
        {0, 200, 100, 353, 217},
        {static_cast<float>(M_PI / 2), 480, 700, 480, 608},
    };
    pose_tank(tanks[0], 640, 640);
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle << " from " << c.x << "," << c.y);
        tanks[0].gun_angle = c.angle;
        set_camera(0, c.x, c.y);
        update_camera(0);
        EXPECT_EQ(views[0].cam_x, c.want_x);
        EXPECT_EQ(views[0].cam_y, c.want_y);
        EXPECT_EQ(views[0].cam_right, c.want_x + view_w - 1);
        EXPECT_EQ(views[0].cam_bottom, c.want_y + view_h - 1);
    }
}

// At least 0 first, then at most the map's size less the view's: on a map
// smaller than a view the map sits at the view's bottom right.
TEST_F(Camera, StaysOnTheMapAndShowsASmallMapAtTheViewsBottomRight)
{
    struct {
        int map_tiles;
        float tank_x, tank_y, angle;
        int x, y;
        int want_x, want_y;
    } cases[] = {
        {40, 20, 20, static_cast<float>(M_PI), 0, 2, 0, 0},
        {40, 1270, 1270, 0, 960, 824, 960, 824},
        {40, 1270, 1270, 0, 958, 822, 960, 824},
        // A map smaller than a view in both directions.
        {8, 128, 128, 0, 0, 0, 256 - 320, 256 - 456},
        {8, 250, 250, 0, 3, 3, 256 - 320, 256 - 456},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.map_tiles << " tank " << c.tank_x);
        map_w = map_h = c.map_tiles;
        map_w_px = map_h_px = c.map_tiles * TILE_SIZE;
        tanks[1].x = c.tank_x;
        tanks[1].y = c.tank_y;
        tanks[1].gun_angle = c.angle;
        set_camera(1, c.x, c.y);
        update_camera(1);
        EXPECT_EQ(views[1].cam_x, c.want_x);
        EXPECT_EQ(views[1].cam_y, c.want_y);
        EXPECT_EQ(views[1].cam_right, c.want_x + view_w - 1);
        EXPECT_EQ(views[1].cam_bottom, c.want_y + view_h - 1);
    }
}

TEST_F(Frame, SmallMapFrameReadsNothingOutsideTheMap)
{
    // 4 x 4 tiles: everything near and beyond the map's edges, the views far bigger than the map.
    destroy_bitmap(map_grid);
    destroy_bitmap(light_map);
    map_w = map_h = 4;
    map_w_px = map_h_px = 128;
    map_grid = create_bitmap_ex(8, 4, 4);
    clear_to_color(map_grid, TERRAIN_GREEN);
    light_map = create_bitmap_ex(24, 4, 4);
    clear_to_color(light_map, makecol24(128, 128, 128));
    engine_set_map(map_grid, 0, 0);
    engine_set_light_map(light_map, 0, 0);
    pose_tank(tanks[0], 20, 20);
    pose_tank(tanks[1], 100, 100);
    tanks[0].ground = tanks[1].ground = TERRAIN_GREEN;
    map_grid->line[0][0] = 0;
    map_grid->line[3][3] = 1;
    for (int p = 0; p < 2; p++)
        update_camera(p);
    // The cameras sit at 128 - 320 = -192 and 128 - 456 = -328. The objects placed at world (200 -
    // 192, 300 - 328) and (300 - 192, 200 - 328) therefore appear at view (200, 300) and (300,
    // 200).
    EXPECT_EQ(views[0].cam_x, 128 - 320);
    EXPECT_EQ(views[1].cam_y, 128 - 456);
    // Objects above the map, at negative coordinates, seen at (200, 300) and (300, 200).
    smoke_puffs[0] = {200 - 192, 300 - 328, 5, 5, 255, 1, makecol(255, 255, 255), 255};
    rings[0] = {300 - 192, 200 - 328, makecol(255, 255, 255), 255, 1, 8, 255};
    draw_frame();
    EXPECT_EQ(map_grid->line[0][0], 0);
    EXPECT_EQ(map_grid->line[3][3], 1);
    EXPECT_TRUE(same_colour(getpixel(left_view, 200, 300), makecol(255, 255, 255)));
    // View (191, 400) is world x -1, just left of the map, and view (250, 327) is world y -1, just
    // above it; both must stay black. View (197, 333) is world (5, 5), inside the map's first
    // tile.
    EXPECT_TRUE(same_colour(getpixel(left_view, 191, 400), 0)) << "black left of the map";
    EXPECT_TRUE(same_colour(getpixel(left_view, 250, 327), 0)) << "black above the map";
    EXPECT_TRUE(same_colour(getpixel(left_view, 197, 333), makecol(96, 96, 96))) << "the map's corner";
}

} // namespace
