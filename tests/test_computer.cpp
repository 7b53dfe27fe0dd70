// The computer driver on small hand-made maps: its decisions, and whole trips driven by the tank update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// An open 30 x 20 meadow.  The red tank stands at tile (5, 10) facing east,
// the blue one far away in the corner; a test adds turrets and walls.
class ComputerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_base_building(false);
        srand(3);
        make_test_world(30, 20, TERRAIN_GREEN);
        tick_count = 1;
        set_map_start(0, 5, 10);
        set_map_start(1, 28, 18);
        init_match();
        for (int i = 0; i < 2; i++) {
            tank &t = tanks[i];
            t.hull_angle = t.gun_angle = 0;
            t.headlight = 0;
            putpixel(map_grid, (int)t.x / 32, (int)t.y / 32, i);
        }
        tanks[0].idle_countdown = 0;
        tanks[1].idle_countdown = 1800;
    }

    void TearDown() override { free_test_world(); }

    static void move_tank(int i, int tx, int ty)
    {
        tank &t = tanks[i];
        putpixel(map_grid, (int)t.x / 32, (int)t.y / 32, t.ground);
        t.x = t.spawn_x = tx * 32 + 16;
        t.y = t.spawn_y = ty * 32 + 16;
        t.ground = getpixel(map_grid, tx, ty);
        putpixel(map_grid, tx, ty, i);
    }

    // Set-up, then the first plan: two calls.
    static int plan()
    {
        drive_by_computer(&tanks[0]);
        drive_by_computer(&tanks[0]);
        return tanks[0].control;
    }

    static float distance_to(const turret &u)
    {
        return hypotf(tanks[0].x - u.x, tanks[0].y - u.y);
    }
};

TEST_F(ComputerTest, FirstCallSetsUpThenPlans)
{
    put_turret(20, 10, TEAM_BLUE);
    drive_by_computer(&tanks[0]);
    ASSERT_NE(tanks[0].distance_map, nullptr);
    EXPECT_EQ(tanks[0].distance_map->w, map_w);
    EXPECT_EQ(tanks[0].ai_state, 1);
    EXPECT_EQ(tanks[0].black_list_size, 0);
    drive_by_computer(&tanks[0]);
    EXPECT_EQ(tanks[0].ai_state, 2);
    EXPECT_EQ(tanks[0].black_list_size, 1);
    EXPECT_EQ(tanks[0].target_hostile, 1);
    EXPECT_EQ(tanks[0].control & CONTROL_FORWARD, CONTROL_FORWARD) << "heads east along the map";
}

// The turret stands east of the tank, which aims at it along row 10.
TEST_F(ComputerTest, TurretEngagementByDistanceColourAndHp)
{
    struct Case {
        const char *name;
        int tiles, team, hp, wall_at;
        bool fire;
        int state;
        bool back_off;
    } cases[] = {
        {"hostile in sight of us", 7, TEAM_BLUE, 256, 0, true, 3, true},
        {"hostile out of its sight", 9, TEAM_BLUE, 256, 0, true, 3, false},
        {"hostile beyond 448", 15, TEAM_BLUE, 256, 0, true, 2, false},
        {"hostile beyond 512", 17, TEAM_BLUE, 256, 0, false, 2, false},
        {"wall before the target", 9, TEAM_BLUE, 256, 7, false, 2, false},
        {"weak neutral within 213", 6, TEAM_NEUTRAL, 100, 0, false, 2, false},
        {"weak neutral beyond 213", 9, TEAM_NEUTRAL, 100, 0, true, 2, false},
        {"strong neutral", 5, TEAM_NEUTRAL, 200, 0, true, 2, false},
    };
    for (const Case &c : cases) {
        SetUp();
        put_turret(5 + c.tiles, 10, c.team, c.hp);
        if (c.wall_at)
            putpixel(map_grid, 5 + c.wall_at, 10, TERRAIN_WALL);
        int control = plan();
        EXPECT_EQ((control & CONTROL_FIRE) != 0, c.fire) << c.name;
        EXPECT_EQ(tanks[0].ai_state, c.state) << c.name;
        EXPECT_EQ((control & CONTROL_REVERSE) != 0, c.back_off) << c.name;
        TearDown();
    }
}

TEST_F(ComputerTest, TargetLostOrCapturedMeansANewPlan)
{
    for (int captured = 0; captured < 2; captured++) {
        SetUp();
        int i = put_turret(14, 10, TEAM_NEUTRAL);
        plan();
        ASSERT_EQ(tanks[0].black_list[0].turret, i);
        if (captured)
            turret_set_side(&turrets[i], TEAM_RED);
        else
            turrets[i].alive = 0;
        drive_by_computer(&tanks[0]);
        EXPECT_EQ(tanks[0].ai_state, 1) << (captured ? "captured" : "destroyed");
        TearDown();
    }
}

// A hostile turret 9 tiles south is listed but cannot see the tank; the
// other tank stands 8 tiles east, where the gun points.
TEST_F(ComputerTest, DuelWithTheOtherTankInClearView)
{
    struct Case {
        const char *name;
        int turret_tiles;
        bool repair;
        bool duel;
    } cases[] = {
        {"listed turret cannot see us", 9, false, true},
        {"listed turret sees us", 6, false, false},
        {"repair trip ignores the turret", 6, true, true},
    };
    for (const Case &c : cases) {
        SetUp();
        move_tank(1, 13, 10);
        int own = c.repair ? put_turret(3, 8, TEAM_RED) : -1;
        put_turret(5, 10 + c.turret_tiles, TEAM_BLUE);
        if (c.repair)
            tanks[0].strength = 300;
        plan();
        if (c.repair) {
            ASSERT_EQ(tanks[0].repair_mode, 1);
            ASSERT_EQ(tanks[0].black_list[0].turret, own);
        }
        drive_by_computer(&tanks[0]);
        int control = tanks[0].control;
        if (c.duel) {
            EXPECT_TRUE(control & CONTROL_FIRE) << c.name;
            EXPECT_FALSE(control & (CONTROL_GUN_CLOCKWISE | CONTROL_GUN_ANTICLOCKWISE)) << c.name;
        } else {
            EXPECT_FALSE(control & CONTROL_FIRE) << c.name;
            EXPECT_TRUE(control & CONTROL_GUN_CLOCKWISE) << c.name << ": the gun swings to the turret";
        }
        TearDown();
    }
}

TEST_F(ComputerTest, HurtTankPicksAFitTurretOfItsOwn)
{
    struct Case {
        int strength, own_hp, own_progress;
        bool repair;
    } cases[] = {
        {384, 256, 100, true},
        {385, 256, 100, false},
        {300, 191, 100, false},
        {300, 256, 99, false},
    };
    for (const Case &c : cases) {
        SetUp();
        int own = put_turret(9, 4, TEAM_RED, c.own_hp);
        turrets[own].progress = c.own_progress;
        int enemy = put_turret(10, 10, TEAM_BLUE);
        tanks[0].strength = c.strength;
        plan();
        EXPECT_EQ(tanks[0].repair_mode, c.repair ? 1 : 0) << "strength " << c.strength;
        EXPECT_EQ(tanks[0].black_list[0].turret, c.repair ? own : enemy) << "strength " << c.strength;
        TearDown();
    }
}

// From here the tank update moves the tank on the driver's control bits.

// One turret stops paying at 128 hp and the driver leaves it below 138, so a
// badly hurt tank goes on to its second turret until it is whole again.
TEST_F(ComputerTest, RepairTripsUntilFullStrength)
{
    int first = put_turret(14, 6, TEAM_RED);
    int second = put_turret(22, 14, TEAM_RED);
    tanks[0].strength = 300;
    bool left_first = false;
    for (int n = 0; n < 3000 && tanks[0].strength < 512; n++) {
        simulate_tick();
        if (tanks[0].repair_mode && tanks[0].black_list[0].turret == second && !left_first) {
            left_first = true;
            EXPECT_LT(turrets[first].hp, 138) << "stays until the turret is worn down";
            EXPECT_GE(tanks[0].strength, 300 + 110);
        }
    }
    EXPECT_TRUE(left_first);
    EXPECT_EQ(tanks[0].strength, 512);
    EXPECT_LT(turrets[second].hp, 256 - 60);
}

TEST_F(ComputerTest, WeakNeutralTurretIsCapturedNotDestroyed)
{
    int i = put_turret(11, 10, TEAM_NEUTRAL, 120);
    for (int n = 0; n < 1500 && turret_team(&turrets[i]) == TEAM_NEUTRAL; n++) {
        if (distance_to(turrets[i]) < 213) {
            EXPECT_FALSE(tanks[0].control & CONTROL_FIRE) << "tick " << tick_count;
        }
        simulate_tick();
    }
    EXPECT_EQ(turrets[i].alive, 255);
    EXPECT_EQ(turret_team(&turrets[i]), TEAM_RED);
    EXPECT_GE(turrets[i].hp, 200);
}

TEST_F(ComputerTest, HeadlightGoesOffWithinTwoTicksAndStaysOff)
{
    tanks[0].headlight = 255;
    simulate_tick();
    simulate_tick();
    EXPECT_EQ(tanks[0].headlight, 0);
    for (int n = 0; n < 200; n++) {
        simulate_tick();
        ASSERT_EQ(tanks[0].headlight, 0);
    }
}

TEST_F(ComputerTest, WandersBetweenReachableGoals)
{
    // A wall splits the meadow; the goals must all lie on the tank's side.
    for (int y = 0; y < map_h; y++)
        putpixel(map_grid, 15, y, TERRAIN_WALL);
    int goals = 0, last_goal = -1;
    for (int n = 0; n < 4000; n++) {
        simulate_tick();
        BITMAP *map = tanks[0].distance_map;
        if (!map)
            continue;
        for (int y = 0; y < map_h; y++)
            for (int x = 0; x < map_w; x++)
                if (getpixel(map, x, y) == 255 && y * map_w + x != last_goal) {
                    last_goal = y * map_w + x;
                    goals++;
                    EXPECT_LT(x, 15) << "an unreachable goal";
                }
        ASSERT_LT(tanks[0].x, 15 * 32);
    }
    EXPECT_GE(goals, 3) << "re-plans whenever it reaches its goal";
}

// The tank travels east toward a hostile turret beyond 512 px; a turret
// then appears on its next waypoint.  The driver must notice (a re-plan)
// and get past it instead of pushing into it.
TEST_F(ComputerTest, BlockerOnTheWaypointMeansANewPlanAndProgress)
{
    const struct {
        const char *name;
        int team;
        bool finished;
    } cases[] = {
        {"own finished turret", TEAM_RED, true},
        {"own child under construction", TEAM_RED, false},
        {"rising neutral turret", TEAM_NEUTRAL, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        put_turret(27, 10, TEAM_BLUE);
        int n = 0;
        while (n < 300 && !((int)tanks[0].x / 32 == 8 && tanks[0].waypoint_x == 9)) {
            simulate_tick();
            n++;
        }
        ASSERT_EQ(tanks[0].waypoint_x, 9) << "the tank heads east along row 10";
        ASSERT_EQ(tanks[0].waypoint_y, 10);
        int blocker = c.finished ? put_turret(9, 10, c.team) : build_turret(9, 10, c.team);
        if (c.team == TEAM_NEUTRAL)
            turrets[blocker].hp = 256;

        bool replanned = false;
        int passed_at = -1;
        for (n = 0; n < 600 && passed_at < 0; n++) {
            simulate_tick();
            replanned |= tanks[0].ai_state == 1;
            if (tanks[0].x >= 10 * 32 + 16)
                passed_at = n;
        }
        EXPECT_TRUE(replanned);
        EXPECT_GE(passed_at, 0) << "still at " << tanks[0].x << ", " << tanks[0].y;
        EXPECT_LT(passed_at, 300);
    }
}

// A player drives the tank away from its plan, behind a wall the plan's
// flood never reached, and leaves it to the computer again: the driver must
// make a new plan there instead of steering for the waypoint left behind.
TEST_F(ComputerTest, TankDrivenOffItsPlanMakesANewOne)
{
    for (int y = 0; y < map_h; y++)
        putpixel(map_grid, 15, y, TERRAIN_WALL);
    put_turret(10, 10, TEAM_BLUE);
    plan();
    ASSERT_EQ(tanks[0].black_list_size, 1);
    move_tank(0, 25, 4);
    ASSERT_EQ(getpixel(tanks[0].distance_map, 25, 4), 0);

    bool replanned = false;
    float moved = 0;
    for (int n = 0; n < 300; n++) {
        simulate_tick();
        replanned |= tanks[0].ai_state == 1;
        moved = std::max(moved, hypotf(tanks[0].x - (25 * 32 + 16), tanks[0].y - (4 * 32 + 16)));
    }
    EXPECT_TRUE(replanned);
    EXPECT_EQ(tanks[0].black_list_size, 0) << "the turret behind the wall is out of reach";
    EXPECT_GT(moved, 64) << "wanders on its side of the wall";
}

// Whatever the tank's position, the plans index nothing outside their grids
// (the address sanitizer watches the writes of a wander plan).
TEST_F(ComputerTest, PositionOffTheMapIndexesNothingOutside)
{
    const float positions[][2] = {{-500, -500}, {30 * 32 + 700, 20 * 32 + 700}, {-1, 20 * 32}};
    for (const auto &p : positions) {
        SCOPED_TRACE(testing::Message() << p[0] << ", " << p[1]);
        tanks[0].x = p[0];
        tanks[0].y = p[1];
        tanks[0].ai_state = 0;
        for (int n = 0; n < 3; n++)
            drive_by_computer(&tanks[0]);
        EXPECT_TRUE(tanks[0].ai_state == 1 || tanks[0].ai_state == 2) << tanks[0].ai_state;
    }
}

TEST_F(ComputerTest, WalledInTankStaysPut)
{
    for (int y = 9; y <= 11; y++)
        for (int x = 4; x <= 6; x++)
            if (x != 5 || y != 10)
                putpixel(map_grid, x, y, TERRAIN_WALL);
    for (int n = 0; n < 100; n++)
        simulate_tick();
    EXPECT_EQ((int)tanks[0].x / 32, 5);
    EXPECT_EQ((int)tanks[0].y / 32, 10);
}

} // namespace
