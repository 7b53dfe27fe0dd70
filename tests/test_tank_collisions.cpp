// Two tanks never end a move in one cell, even when one drives in front of the other's probe.
#include <gtest/gtest.h>

#include <cmath>

#include "game/game.h"
#include "main/frame.h"
#include "map/map.h"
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

} // namespace
