// World entities: sides and their colours, the match set-up of tanks, cameras, turrets and pools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

TEST(Sides, TeamAndSideCodesRoundTrip)
{
    // The match palette is computed before the loop, because every colour check below reads team
    // colours at depth 16.
    compute_match_palette();
    const struct {
        int team, side_a, side_b;
        rgb8 colour;
    } sides[] = {
        {TEAM_RED, 1, 2, {255, 0, 0}},
        {TEAM_BLUE, 0, 1, {0, 0, 255}},
        {TEAM_NEUTRAL, 0, 2, {0, 255, 0}},
    };
    for (const auto &s : sides) {
        turret t;
        // The turret is zeroed so that no leftover field can affect the side codes that
        // turret_set_side writes or the team that turret_team reads back.
        memset(&t, 0, sizeof t);
        turret_set_side(&t, s.team);
        EXPECT_EQ(t.side_a, s.side_a) << "team " << s.team;
        EXPECT_EQ(t.side_b, s.side_b) << "team " << s.team;
        rgb8 c = colour_of(16, team_colour(turret_team(&t)));
        EXPECT_EQ(c.r, s.colour.r);
        EXPECT_EQ(c.g, s.colour.g);
        EXPECT_EQ(c.b, s.colour.b);
        // Reading the team back from the written side codes checks that setting and getting a side
        // are inverses for all three teams.
        EXPECT_EQ(turret_team(&t), s.team);
    }
}

// A 40 x 30 tile meadow (1280 x 960 pixels) seen through 320 x 480 views,
// red starting at tile (3, 6), blue at (39, 29).
class InitMatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed makes the random draws in init_match repeat from run to run, such as the
        // turret angles checked later.
        srand(5);
        create_map_grid(40, 30);
        clear_to_color(map_grid, TERRAIN_GREEN);
        view_w = 320;
        screen_h = 480;
        memset(turrets, 0, sizeof turrets);
        memset(tanks, 0, sizeof tanks);
        // Start 0 is red's tile and start 1 is blue's tile. Tests move start 1 to place blue
        // elsewhere.
        set_map_start(0, 3, 6);
        set_map_start(1, 39, 29);
    }
};

TEST_F(InitMatch, TanksFaceEachOtherWithGunAndHullAligned)
{
    init_match();
    // A tank stands at the centre of its 32-pixel tile. Tile 3 gives x = 3 * 32 + 16 = 112, and
    // tile 6 gives y = 208.
    EXPECT_EQ(tanks[0].x, 3 * 32 + 16);
    EXPECT_EQ(tanks[0].y, 6 * 32 + 16);
    EXPECT_EQ(tanks[1].x, 39 * 32 + 16);
    EXPECT_EQ(tanks[1].y, 29 * 32 + 16);
    float a0 = tanks[0].hull_angle, a1 = tanks[1].hull_angle;
    // Red aims at blue: the angle is atan2(736, 1152), about 0.569 radians.
    EXPECT_NEAR(a0, atan2f(29 * 32 - 6 * 32, 39 * 32 - 3 * 32), 1e-5);
    // Both directions lie in [0, 2 pi) and point exactly opposite.
    EXPECT_GE(a1, 0);
    EXPECT_LT(a1, 2 * M_PI);
    // Blue's angle is red's plus pi, about 3.71 radians, so no wrap below 0 or past 2 pi is
    // needed.
    EXPECT_NEAR(a1 - a0, M_PI, 1e-5);
    for (int i = 0; i < 2; i++) {
        const tank &t = tanks[i];
        EXPECT_EQ(t.gun_angle, t.hull_angle);
        EXPECT_EQ(t.spawn_x, t.x);
        EXPECT_EQ(t.spawn_y, t.y);
        EXPECT_EQ(t.strength, 512);
        EXPECT_EQ(t.barrel, 20);
        EXPECT_EQ(t.idle_countdown, 32);
        EXPECT_EQ(t.alive, 255);
        EXPECT_EQ(t.headlight, 255);
        EXPECT_EQ(t.speed, 0);
    }
    EXPECT_EQ(tank_team(&tanks[0]), TEAM_RED);
    EXPECT_EQ(tank_team(&tanks[1]), TEAM_BLUE);
    rgb8 red = colour_of(16, team_colour(TEAM_RED)), blue = colour_of(16, team_colour(TEAM_BLUE));
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.b, 0);
    EXPECT_EQ(blue.r, 0);
    EXPECT_EQ(blue.b, 255);
    rgb8 dark_red = colour_of(16, team_shade_colour(TEAM_RED)), dark_blue = colour_of(16, team_shade_colour(TEAM_BLUE));
    EXPECT_NEAR(dark_red.r, 128, 8);
    EXPECT_NEAR(dark_blue.b, 128, 8);
    // Both sums are of non-negative channels, so a total of zero means each shade has no trace of
    // the other team's channel.
    EXPECT_EQ(dark_red.b + dark_blue.r, 0);
}

TEST_F(InitMatch, GroundIsTheCellUnderTheTankAndNoMarkerIsWritten)
{
    // The map grid holds one pixel per tile, so blue's ground is read at tile (39, 29). The check
    // below confirms that init_match leaves this cell unchanged.
    putpixel(map_grid, 39, 29, TERRAIN_YELLOW_SCARRED);
    init_match();
    EXPECT_EQ(tanks[0].ground, TERRAIN_GREEN);
    EXPECT_EQ(tanks[1].ground, TERRAIN_YELLOW_SCARRED);
    EXPECT_EQ(getpixel(map_grid, 39, 29), TERRAIN_YELLOW_SCARRED);
}

TEST_F(InitMatch, CamerasCentreOnTheTankWithinTheMap)
{
    const struct {
        int tile_x, tile_y;
        int cam_x, cam_y;
    } cases[] = {
        {3, 6, 0, 0},          // near the top-left corner
        {21, 18, 528, 352},    // centred (688, 592)
        {39, 29, 960, 480},    // near the bottom-right corner
    };
    // The camera is the tank centre minus half the view, clamped to the map. Tile 21 gives 688 -
    // 160 = 528, and tile 18 gives 592 - 240 = 352. Tile 3 gives a negative value, clamped to 0.
    // Tile 39 gives 1104, capped at 1280 - 320 = 960.
    for (const auto &c : cases) {
        // Only start 1 moves, so only views[1] is checked.
        set_map_start(1, c.tile_x, c.tile_y);
        init_match();
        const view &v = views[1];
        EXPECT_EQ(v.cam_x, c.cam_x) << c.tile_x;
        EXPECT_EQ(v.cam_y, c.cam_y) << c.tile_y;
        EXPECT_EQ(v.cam_right, c.cam_x + 320);
        EXPECT_EQ(v.cam_bottom, c.cam_y + 480);
    }

    // A map smaller than the view keeps the camera at the origin.
    create_map_grid(5, 5);
    // A 5 x 5 map is 160 pixels wide, narrower than the 320-pixel view, so the camera is clamped
    // to 0.
    clear_to_color(map_grid, TERRAIN_GREEN);
    set_map_start(0, 0, 0);
    set_map_start(1, 4, 4);
    init_match();
    EXPECT_EQ(views[1].cam_x, 0);
    EXPECT_EQ(views[1].cam_y, 0);
}

TEST_F(InitMatch, ClearsMessagesAndEffectPoolsAndReadiesTurrets)
{
    add_message(&views[0], "left over %d", 1);
    shells[31].active = 255;
    explosions[0].active = 255;
    smoke_puffs[200].active = 255;
    rings[5].active = 255;
    fires[31].active = 255;
    for (int x = 0; x < 3; x++)
        place_map_turret(x, 0, THING_TURRET_RED);
    place_map_turret(3, 0, THING_TURRET_BLUE);
    // Both side codes are zeroed here, and init_match must give the slot side_b 2, which is
    // neutral.
    turrets[9].side_a = turrets[9].side_b = 0; // a slot the map never used
    // Damaged health and changed ground show that init_match resets these fields on placed turrets
    // too.
    turrets[3].hp = -4;
    turrets[3].ground = TERRAIN_WATER;

    init_match();

    for (int m = 0; m < MAX_MESSAGES; m++)
        EXPECT_EQ(views[0].messages[m], nullptr);
    EXPECT_EQ(shells[31].active, 0);
    EXPECT_EQ(explosions[0].active, 0);
    EXPECT_EQ(smoke_puffs[200].active, 0);
    EXPECT_EQ(rings[5].active, 0);
    EXPECT_EQ(fires[31].active, 0);

    EXPECT_EQ(turret_team(&turrets[3]), TEAM_BLUE);
    EXPECT_EQ(turret_team(&turrets[9]), TEAM_NEUTRAL);
    EXPECT_EQ(turrets[9].side_b, 2);
    EXPECT_EQ(turrets[3].alive, 255);
    bool angles_differ = false;
    // Every slot is reset to the same starting values, including slots the map never used.
    for (int i = 0; i < MAX_TURRETS; i++) {
        const turret &t = turrets[i];
        EXPECT_EQ(t.hp, 256);
        EXPECT_EQ(t.progress, 100);
        EXPECT_EQ(t.reload, 23);
        EXPECT_EQ(t.build_link, -1);
        EXPECT_EQ(t.ground, 0);
        EXPECT_EQ(t.hit_timer, 0);
        EXPECT_EQ(t.gun_angle, t.scan_angle);
        // Stopping at the first slot out of range names that slot alone.
        ASSERT_GE(t.gun_angle, 0) << "slot " << i;
        ASSERT_LE(t.gun_angle, 2 * M_PI + 1e-5) << "slot " << i;
        angles_differ |= t.gun_angle != turrets[0].gun_angle;
    }
    // At least one slot differs from slot 0, so the gun angles are not one shared value.
    EXPECT_TRUE(angles_differ);
}

} // namespace
