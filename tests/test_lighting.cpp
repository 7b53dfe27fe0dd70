// Light sprites and the light pass: beams, glows, fires, explosions, fading, outline, smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "draw/draw.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

rgb8 light_at(int x, int y) { return colour_of(24, getpixel(light_map, x, y)); }

bool is_black(rgb8 c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// A world of 80 x 60 tiles of grass, both views in the top-left corner (so
// everything at tile column 20 or beyond is neither faded nor smoothed),
// no tanks, turrets, fires or explosions, ambient light black, odd tick.
class LightPass : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!red_light) {
            ASSERT_EQ(make_light_sprites(), 0);
        }
    }

    void SetUp() override
    {
        make_test_world(80, 60, TERRAIN_GREEN);
        light_map = create_bitmap_ex(24, map_w, map_h);
        ambient_light = 0;
        clear_to_color(light_map, ambient_light);

        tanks[0].team = TEAM_RED;
        tanks[1].team = TEAM_BLUE;
        for (view &v : views)
            place_view(&v, 0, 0);
        lighting_enabled = true;
        tick_count = 1;
    }

    void TearDown() override
    {
        solid_mode();
        destroy_bitmap(light_map);
        light_map = nullptr;
        free_test_world();
    }

    // A view of 320 x 456 pixels with its top-left corner at (x, y).
    static void place_view(view *v, int x, int y)
    {
        v->cam_x = x;
        v->cam_y = y;
        v->cam_right = x + 319;
        v->cam_bottom = y + 455;
    }

    // Tank i alive in the middle of tile (column, row).
    static void place_tank(int i, int column, int row, float gun_angle, bool headlight)
    {
        tanks[i].x = column * TILE_SIZE + 16.0f;
        tanks[i].y = row * TILE_SIZE + 16.0f;
        tanks[i].gun_angle = gun_angle;
        tanks[i].alive = 255;
        tanks[i].headlight = headlight ? 255 : 0;
    }

    static std::vector<int> snapshot()
    {
        std::vector<int> pixels;
        for (int y = 0; y < light_map->h; y++)
            for (int x = 0; x < light_map->w; x++)
                pixels.push_back(getpixel(light_map, x, y));
        return pixels;
    }
};

} // namespace

TEST(LightSprite, DiscFallsOffLinearlyWithTransparentOutside)
{
    BITMAP *s = make_light_sprite(5, 192, 64, 64);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bitmap_color_depth(s), 24);
    EXPECT_EQ(s->w, 10);
    EXPECT_EQ(s->h, 10);

    rgb8 centre = colour_of(24, getpixel(s, 5, 5));
    EXPECT_EQ(centre.r, 192);
    EXPECT_EQ(centre.g, 64);
    EXPECT_EQ(centre.b, 64);
    rgb8 near = colour_of(24, getpixel(s, 5, 7));
    EXPECT_EQ(near.r, 115);
    EXPECT_EQ(near.g, 38);
    EXPECT_EQ(near.b, 38);
    for (int corner : {getpixel(s, 0, 0), getpixel(s, 9, 0), getpixel(s, 0, 9), getpixel(s, 9, 9)})
        EXPECT_EQ(corner, MASK_COLOR_24);
    destroy_bitmap(s);
}

TEST(LightSprite, RadiusZeroGivesAnEmptySprite)
{
    BITMAP *s = make_light_sprite(0, 255, 255, 255);
    ASSERT_NE(s, nullptr);
    for (int y = 0; y < s->h; y++)
        for (int x = 0; x < s->w; x++)
            EXPECT_EQ(getpixel(s, x, y), MASK_COLOR_24);
    destroy_bitmap(s);
}

TEST(LightSprite, StartUpSetHasTheTableRadiiAndColours)
{
    ASSERT_EQ(make_light_sprites(), 0);
    struct expected_sprite {
        BITMAP *sprite;
        int radius, r, g, b;
    };
    std::vector<expected_sprite> all = {
        {fire_light, 12, 255, 192, 128},
        {red_light, 5, 192, 64, 64},
        {green_light, 5, 64, 192, 64},
        {blue_light, 5, 64, 64, 192},
    };
    for (int k = 0; k < 30 && explosion_light_radius[k] > 0; k++)
        all.push_back({explosion_lights[k], explosion_light_radius[k], (255 - k) / 5,
                       (255 - 4 * k) / 5, (255 - 8 * k) / 5});
    for (size_t i = 0; i < all.size(); i++) {
        SCOPED_TRACE(i);
        const expected_sprite &e = all[i];
        ASSERT_NE(e.sprite, nullptr);
        EXPECT_EQ(e.sprite->w, 2 * e.radius);
        rgb8 centre = colour_of(24, getpixel(e.sprite, e.radius, e.radius));
        EXPECT_EQ(centre.r, e.r);
        EXPECT_EQ(centre.g, e.g);
        EXPECT_EQ(centre.b, e.b);
    }
    // A fifth of the flash's size, the size of the glows.
    EXPECT_EQ(explosion_light_radius[0], 5);
    EXPECT_EQ(explosion_light_radius[7], 3);
    ASSERT_NE(explosion_lights[29], nullptr);
}

// One beam traced cell by cell: the strength halves every three cells and
// the beam ends on a wall (lighting it) or at the map edge.
TEST_F(LightPass, BeamHalvesEveryThreeCellsAndStopsAtWallsAndEdges)
{
    const int open_ground[24] = {128, 128, 128, 64, 64, 64, 32, 32, 32, 16, 16, 16,
                                 8,   8,   8,   4,  4,  4,  2,  2,  2,  1,  1,  1};
    struct beam_case {
        const char *name;
        int ox, oy, px, py;
        int wall_x;    // a wall in the origin's row at this column, or -1
        int lit_cells; // cells lit along the beam from the origin
        int dx, dy;
    } cases[] = {
        {"open ground", 30, 20, 54, 20, -1, 24, 1, 0},
        {"wall", 30, 20, 54, 20, 36, 7, 1, 0},
        {"map edge", 75, 20, 99, 20, -1, 5, 1, 0},
        {"corner facing out", 79, 59, 103, 83, -1, 1, 1, 1},
        {"upward", 30, 30, 30, 6, -1, 24, 0, -1},
    };
    for (const beam_case &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(light_map, 0);
        clear_to_color(map_grid, TERRAIN_GREEN);
        if (c.wall_x >= 0)
            putpixel(map_grid, c.wall_x, c.oy, TERRAIN_WALL);

        set_lighten_blender(0, 0, 0, 0);
        drawing_mode(DRAW_MODE_TRANS, nullptr, 0, 0);
        set_headlight_origin(c.ox, c.oy);
        headlight_ray(light_map, c.px, c.py, 0);
        solid_mode();

        int lit = 0;
        for (int y = 0; y < map_h; y++)
            for (int x = 0; x < map_w; x++)
                lit += !is_black(light_at(x, y));
        EXPECT_EQ(lit, c.lit_cells);
        for (int i = 0; i < c.lit_cells; i++) {
            rgb8 cell = light_at(c.ox + i * c.dx, c.oy + i * c.dy);
            EXPECT_EQ(cell.r, open_ground[i]) << "cell " << i;
            EXPECT_EQ(cell.g, open_ground[i]) << "cell " << i;
            EXPECT_EQ(cell.b, open_ground[i]) << "cell " << i;
        }
    }
}

// The beam goes where the gun points, with the screen's y axis downward.
TEST_F(LightPass, HeadlightFollowsTheGun)
{
    const struct {
        float angle;
        int dx, dy;
    } directions[] = {{0.0f, 1, 0}, {(float)M_PI / 2, 0, 1}, {(float)M_PI, -1, 0}, {3 * (float)M_PI / 2, 0, -1}};
    for (const auto &d : directions) {
        SCOPED_TRACE(d.angle);
        clear_to_color(light_map, 0);
        place_tank(0, 40, 30, d.angle, true);
        update_lighting();
        EXPECT_GT(light_at(40 + 12 * d.dx, 30 + 12 * d.dy).b, 0);
        EXPECT_TRUE(is_black(light_at(40 - 12 * d.dx, 30 - 12 * d.dy)));
        EXPECT_TRUE(is_black(light_at(40 + 12 * d.dy, 30 + 12 * d.dx)));
    }

    // Headlight off: only the tank's own glow, nothing ahead.
    clear_to_color(light_map, 0);
    place_tank(0, 40, 30, 0.0f, false);
    update_lighting();
    EXPECT_TRUE(is_black(light_at(52, 30)));
    EXPECT_GT(light_at(40, 30).r, 0);
}

TEST_F(LightPass, RunsOnlyOnOddTicksWithLightingOn)
{
    const struct {
        bool enabled;
        unsigned tick;
        bool changes;
    } cases[] = {{true, 1, true}, {true, 2, false}, {true, 100, false}, {false, 1, false}, {false, 2, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " tick " << c.tick);
        ambient_light = makecol24(16, 16, 16);
        clear_to_color(light_map, makecol24(100, 100, 100));
        place_tank(0, 5, 5, 0.0f, true);
        place_tank(1, 40, 30, 1.0f, true);
        fires[3] = {30 * TILE_SIZE, 40 * TILE_SIZE, 0, 1};
        explosions[0].active = 1;
        explosions[0].x = 50 * TILE_SIZE;
        explosions[0].y = 10 * TILE_SIZE;
        lighting_enabled = c.enabled;
        tick_count = c.tick;

        std::vector<int> before = snapshot();
        update_lighting();
        EXPECT_EQ(snapshot() != before, c.changes);
    }
}

// Turrets glow in their side's colour, at a quarter strength when finished
// and in proportion to their hit points, up to 160 pixels beyond a view.
TEST_F(LightPass, TurretsGlowNearTheViewsInTheirSidesColour)
{
    const struct {
        const char *name;
        int left_of_view; // pixels between the turret and the view's left edge
        int team, hp;
        rgb8 expected;
    } cases[] = {
        {"neutral at 150", 150, TEAM_NEUTRAL, 256, {16, 48, 16}},
        {"red at 150", 150, TEAM_RED, 256, {48, 16, 16}},
        {"blue at 150", 150, TEAM_BLUE, 256, {16, 16, 48}},
        {"damaged at 150", 150, TEAM_NEUTRAL, 128, {8, 24, 8}},
        {"neutral at 170", 170, TEAM_NEUTRAL, 256, {0, 0, 0}},
    };
    for (view &v : views)
        place_view(&v, 960, 320);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(light_map, 0);
        turret_count = 1;
        turrets[0].alive = 1;
        turrets[0].x = 960 - c.left_of_view;
        turrets[0].y = 500;
        turret_set_side(&turrets[0], c.team);
        turrets[0].hp = c.hp;
        update_lighting();
        rgb8 got = light_at(turrets[0].x / TILE_SIZE, 500 / TILE_SIZE);
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
    }

    // A dead turret gives no light.
    clear_to_color(light_map, 0);
    turrets[0].x = 810;
    turrets[0].alive = 0;
    update_lighting();
    EXPECT_TRUE(is_black(light_at(810 / TILE_SIZE, 500 / TILE_SIZE)));
}

// Fires light softly; explosions add their light only while younger than 8 ticks.
TEST_F(LightPass, FiresAndYoungExplosionsLightTheGround)
{
    const struct {
        const char *name;
        bool fire, explosion;
        int age;
        rgb8 expected; // at the source's tile
    } cases[] = {
        {"fire", true, false, 0, {8, 6, 4}},
        {"explosion age 0", false, true, 0, {44, 44, 44}},
        {"explosion age 7", false, true, 7, {42, 39, 33}},
        {"explosion age 8", false, true, 8, {0, 0, 0}},
        {"explosion age 29", false, true, 29, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clear_to_color(light_map, 0);
        memset(fires, 0, sizeof fires);
        memset(explosions, 0, sizeof explosions);
        if (c.fire)
            fires[31] = {40 * TILE_SIZE + 5, 30 * TILE_SIZE + 5, 0, 1};
        if (c.explosion) {
            explosions[31].active = 1;
            explosions[31].x = 40 * TILE_SIZE + 5.5f;
            explosions[31].y = 30 * TILE_SIZE + 5.5f;
            explosions[31].age = c.age;
        }
        update_lighting();
        rgb8 got = light_at(40, 30);
        EXPECT_EQ(got.r, c.expected.r);
        EXPECT_EQ(got.g, c.expected.g);
        EXPECT_EQ(got.b, c.expected.b);
    }
}

// One explosion at night, with both views on it so that its light is faded
// and smoothed as in play: its own tile is lit to at least a quarter of
// daylight, five tiles away there is almost nothing, and 1.5 s later the
// light has gone.
TEST_F(LightPass, SingleExplosionLightsOnlyItsNeighbourhood)
{
    srand(1);
    spawn_explosion(5 * TILE_SIZE + 16, 7 * TILE_SIZE + 16, 0, 0, -1, -1);
    int own = 0, five_away = 0;
    for (int n = 0; n < 45; n++) {
        update_explosions();
        update_lighting();
        tick_count++;
        own = std::max(own, (int)light_at(5, 7).r);
        five_away = std::max({five_away, (int)light_at(5, 2).r, (int)light_at(5, 12).r,
                              (int)light_at(0, 7).r});
    }
    EXPECT_GE(own, 32);
    EXPECT_LE(five_away, 12) << "under a tenth of daylight";
    EXPECT_LE(light_at(5, 7).r, 4) << "gone 1.5 s later";
}

// Near the views the light is pulled toward the ambient light; far away it
// stays.  The smoothed area's border is reset to the ambient light only when
// the views are far apart.
TEST_F(LightPass, FadesNearTheViewsAndOutlinesOnlyViewsFarApart)
{
    const struct {
        const char *name;
        int x, y; // the second view's corner; the first is at (320, 320)
        bool outline;
    } cases[] = {
        {"300 px to the right", 639 + 300, 320, true},
        {"200 px to the right", 639 + 200, 320, false},
        {"300 px below", 320, 775 + 300, true},
        {"same place", 320, 320, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ambient_light = makecol24(16, 16, 16);
        clear_to_color(light_map, makecol24(255, 255, 255));
        place_view(&views[0], 320, 320);
        place_view(&views[1], c.x, c.y);
        update_lighting();

        for (const view &v : views) {
            int x1 = v.cam_x / TILE_SIZE - 4, y1 = v.cam_y / TILE_SIZE - 4;
            int x2 = v.cam_right / TILE_SIZE + 4;
            int top_middle = light_at((x1 + x2) / 2, y1).r;
            if (c.outline)
                EXPECT_LT(top_middle, 150);
            else
                EXPECT_GT(top_middle, 200);
            int centre = light_at(v.cam_x / TILE_SIZE + 5, v.cam_y / TILE_SIZE + 7).r;
            EXPECT_LT(centre, 255);
            EXPECT_GT(centre, 16);
        }
        EXPECT_EQ(light_at(70, 2).r, 255);
    }
}

// The mean light, per second, that falls on the tiles both views show during
// a minute of two computer tanks on a generated map (seed 5) at an hour.
static std::vector<double> view_light_curve(int ambient)
{
    start_generated_match("randommapsize = 50\nrandom_variety = 6\nbuildabase = 1\n", 5);
    ambient_light = ambient;
    clear_to_color(light_map, ambient_light);
    lighting_enabled = true;
    std::vector<double> curve;
    for (int n = 1; n <= 1800; n++) {
        update_world();
        update_cameras();
        update_lighting();
        tick_count++;
        if (n % 30)
            continue;
        double sum = 0;
        int cells = 0;
        for (const view &v : views)
            for (int y = v.cam_y / TILE_SIZE; y <= v.cam_bottom / TILE_SIZE && y < map_h; y++)
                for (int x = v.cam_x / TILE_SIZE; x <= v.cam_right / TILE_SIZE && x < map_w; x++) {
                    rgb8 c = light_at(x, y);
                    sum += (c.r + c.g + c.b) / 3.0;
                    cells++;
                }
        curve.push_back(sum / cells);
    }
    solid_mode();
    destroy_bitmap(light_map);
    light_map = nullptr;
    free_test_world();
    return curve;
}

// Explosion light must not turn night into day: second by second the views
// at 02:00 stay far below those at 14:00 (the same match, as light does not
// steer play), except for the white flash of a destroyed tank, which fades
// within seconds.
TEST(NightAndDay, NightViewsStayClearlyDarkerThanAfternoonViews)
{
    if (!red_light) {
        ASSERT_EQ(make_light_sprites(), 0);
    }
    std::vector<double> night = view_light_curve(makecol24(0, 0, 0));
    std::vector<double> day = view_light_curve(makecol24(128, 128, 128));
    ASSERT_EQ(night.size(), day.size());
    int dark = 0;
    double night_sum = 0, day_sum = 0;
    for (size_t i = 0; i < night.size(); i++) {
        dark += night[i] < day[i] / 2;
        night_sum += night[i];
        day_sum += day[i];
    }
    EXPECT_GE(dark, 54) << "seconds of 60 in which the night is below half the afternoon";
    EXPECT_LT(night_sum, day_sum / 2);
}

// The time-of-day list: twelve hours two hours apart, nothing beyond them.
TEST(HourList, GivesTwelveHoursAndTheirCount)
{
    int size = 0;
    EXPECT_EQ(hour_list(-1, &size), nullptr);
    EXPECT_EQ(size, 12);
    EXPECT_STREQ(hour_list(0, &size), "00:00 h");
    EXPECT_STREQ(hour_list(1, &size), "02:00 h");
    EXPECT_STREQ(hour_list(7, &size), "14:00 h");
    EXPECT_STREQ(hour_list(11, &size), "22:00 h");
    EXPECT_EQ(hour_list(12, &size), nullptr);
}
