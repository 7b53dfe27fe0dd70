// Two tanks never end a move in one cell, even when one drives in front of the other's probe.
#include <gtest/gtest.h>

#include <cmath>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

class TankCollision : public ::testing::Test {
protected:
    void SetUp() override
    {
        srand(1);
        make_test_world(12, 10, TERRAIN_GREEN);
    }
    void TearDown() override { free_test_world(); }

    // Tank i at (x, y) heading along the angle with the velocity, at home there, driven by its player.
    static void stand(int i, float x, float y, float angle, float vx, float vy)
    {
        tank *t = place_tank(i, x, y);
        t->spawn_x = x;
        t->spawn_y = y;
        t->vx = vx;
        t->vy = vy;
        t->hull_angle = t->gun_angle = angle;
        t->barrel = 20;
        t->idle_countdown = 1800;
    }

    static int cell_of(const tank &t) { return (int)t.y / 32 * 1000 + (int)t.x / 32; }
    static int marker_under(const tank &t) { return getpixel(map_grid, (int)t.x / 32, (int)t.y / 32); }
};

TEST_F(TankCollision, ProbeDeepInTheOtherTanksNewCellDoesNotPullTheTankThrough)
{
    // The red tank has just rolled into cell (4, 4); the blue one, heading
    // up and right at speed, already has its front probe in the middle of
    // that cell.  The probe correction alone would carry it into (4, 4).
    float heading = atan2f(-2.25f, 3.19f) + 2 * (float)M_PI;
    stand(0, 150.0f, 150.0f, 0.0f, 0.0f, 0.0f);
    stand(1, 125.0f, 139.4f, heading, 3.19f, -2.25f);
    key[KEY_UP] = 1;
    update_tanks();
    key[KEY_UP] = 0;

    EXPECT_NE(cell_of(tanks[0]), cell_of(tanks[1]));
    EXPECT_EQ(marker_under(tanks[0]), 0);
    EXPECT_EQ(marker_under(tanks[1]), 1);
    EXPECT_LT(tanks[1].y, 139.4f) << "the blue tank still moves along the free axis";
}

TEST_F(TankCollision, TankDrivingOffASharedHomeCellLeavesTheRespawnedTankMarked)
{
    stand(0, 80.0f, 240.0f, 0.0f, 0.0f, 0.0f);
    stand(1, 150.0f, 150.0f, 0.0f, 0.0f, 0.0f);
    tanks[0].spawn_x = 144.0f;
    tanks[0].spawn_y = 144.0f;
    tanks[0].strength = -1;

    // The red tank respawns onto the blue one, which then drives off: at
    // every moment each tank's cell holds a tank marker, its own once alone.
    key[KEY_UP] = 1;
    bool left = false;
    for (int i = 0; i < 60 && !left; i++) {
        update_tanks();
        tick_count++;
        bool shared = cell_of(tanks[0]) == cell_of(tanks[1]);
        left = cell_of(tanks[1]) != 4004;
        for (int p = 0; p < 2; p++) {
            if (shared)
                EXPECT_LE(marker_under(tanks[p]), 1) << "tick " << i;
            else
                EXPECT_EQ(marker_under(tanks[p]), p) << "tick " << i;
        }
    }
    key[KEY_UP] = 0;
    EXPECT_TRUE(left) << "the blue tank drove off";
}

// The blue tank drives (no keys, only its own momentum) into the red one,
// which stands so that blue's probes land in red's cell: the correction
// would push blue sideways by most of a tile.  Wherever that push would end
// (past the map's edge, nearer than 13 px to it, in a wall, an obstacle or
// a turret) blue must stay on an open cell of its own, 13 px inside the map.
TEST_F(TankCollision, OtherTankArrivesUnderTheProbes)
{
    const struct {
        const char *name;
        int map_tiles;
        float red_x, red_y, blue_x, blue_y, hull, vx, vy;
        int blocker; // terrain put on the tile blue would be pushed onto, or 0
        int blocker_x, blocker_y;
    } cases[] = {
        {"interior", 24, 323.8f, 415.0f, 325.9f, 383.0f, 1.360f, -0.27f, 2.68f, 0, 0, 0},
        {"right edge (the reproduction)", 16, 497, 170, 498.4f, 153.4f, 1.686f, 0.3f, -2.6f, 0, 0, 0},
        {"bottom edge", 16, 328.5f, 497.9f, 315.0f, 490.1f, 3.523f, 0.54f, 1.22f, 0, 0, 0},
        {"next to a wall", 24, 323.8f, 415.0f, 325.9f, 383.0f, 1.360f, -0.27f, 2.68f, TERRAIN_WALL, 11, 11},
        {"next to an obstacle", 24, 323.8f, 415.0f, 325.9f, 383.0f, 1.360f, -0.27f, 2.68f, TERRAIN_OBSTACLE, 11, 11},
        {"next to a turret", 24, 323.8f, 415.0f, 325.9f, 383.0f, 1.360f, -0.27f, 2.68f, TERRAIN_TURRET, 11, 11},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        free_test_world();
        make_test_world(c.map_tiles, c.map_tiles, TERRAIN_GREEN);
        if (c.blocker == TERRAIN_TURRET)
            put_turret(c.blocker_x, c.blocker_y, TEAM_NEUTRAL);
        else if (c.blocker)
            putpixel(map_grid, c.blocker_x, c.blocker_y, c.blocker);
        stand(0, c.red_x, c.red_y, 0.0f, 0.0f, 0.0f);
        stand(1, c.blue_x, c.blue_y, c.hull, c.vx, c.vy);
        const float far = c.map_tiles * 32 - 13.0f;
        bool sound = true;
        for (int tick = 0; tick < 30 && sound; tick++) {
            update_tanks();
            tick_count++;
            for (int p = 0; p < 2 && sound; p++) {
                const tank &t = tanks[p];
                sound = t.x >= 13 && t.x <= far && t.y >= 13 && t.y <= far && marker_under(t) == p &&
                        passable[t.ground];
                EXPECT_TRUE(sound) << "tick " << tick << ": tank " << p << " at (" << t.x << ", " << t.y
                                   << ") on " << (int)t.ground << ", its cell holds " << marker_under(t);
            }
        }
    }
}

} // namespace
