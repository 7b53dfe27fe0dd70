// Shells and explosions on small hand-made maps: flight, bursts, splashes, damage and its balance, scorching.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// A 20 x 16 tile meadow; tank 0 stands in cell (3, 3), tank 1 in cell (9, 3).
class ShellTest : public ::testing::Test {
protected:
    // Seeding rand with 1 makes every random draw repeatable from test to test. Tank 0 at (100,
    // 112) lands in cell (3, 3), since 100 / 32 and 112 / 32 both round down to 3, and tank 1 at
    // (300, 112) lands in cell (9, 3).
    void SetUp() override
    {
        srand(1);
        make_test_world(20, 16, TERRAIN_GREEN);
        place_tank(0, 100, 112);
        place_tank(1, 300, 112);
    }

    // Frees the world that SetUp built, so each test starts from a fresh meadow.
    void TearDown() override { free_test_world(); }

    // Puts a neutral turret in SLOT, centred in tile (tx, ty), for example tile 12 gives x = 12 *
    // 32 + 16 = 400. It writes slot + 1 into the index grid, so a 0 there means the turret cell
    // has no turret behind it. turret_count is set to slot + 1.
    static void add_turret(int slot, int tx, int ty)
    {
        turret *u = &turrets[slot];
        u->x = tx * 32 + 16;
        u->y = ty * 32 + 16;
        u->alive = 255;
        u->hp = 256;
        turret_set_side(u, TEAM_NEUTRAL);
        putpixel(map_grid, tx, ty, TERRAIN_TURRET);
        putpixel(turret_index_grid, tx, ty, slot + 1);
        turret_count = slot + 1;
    }

    // Walks the global pool in slot order, so back() is the active explosion in the highest slot.
    static std::vector<const explosion *> active_explosions()
    {
        std::vector<const explosion *> v;
        for (const explosion &e : explosions)
            if (e.active)
                v.push_back(&e);
        return v;
    }

    // Flies every shell until none is left in the air (bounded).
    static void fly_out()
    {
        // At 30 px a tick, a 512-step shell runs out after about 17 updates, so 40 updates are
        // enough for any shell in these tests.
        for (int i = 0; i < 40; i++) {
            update_shells();
            bool any = false;
            for (const shell &s : shells)
                any |= s.active != 0;
            if (!any)
                return;
        }
        // FAIL() records a fatal failure and returns from this helper only. The calling test goes
        // on after it.
        FAIL() << "a shell is still flying";
    }
};

// Spawning fills the pool from the top slot (31) downward. Freeing slot 31 makes it the highest
// free slot again. An angle of π/2 gives dy = sin(π/2) = 1.
TEST_F(ShellTest, SpawnTakesTheHighestFreeSlotAndReportsAFullPool)
{
    EXPECT_EQ(spawn_shell(10, 20, 0, 512, 0, -1), 31);
    EXPECT_EQ(spawn_shell(10, 20, 0, 512, 0, -1), 30);
    shells[31].active = 0;
    EXPECT_EQ(spawn_shell(30, 40, (float)M_PI / 2, 213, 1, 7), 31);
    const shell &s = shells[31];
    EXPECT_EQ(s.x, 30.0f);
    EXPECT_NEAR(s.dy, 1.0f, 1e-6);
    EXPECT_EQ(s.steps_left, 213);
    EXPECT_EQ(s.owner, 1);
    EXPECT_EQ(s.source, 7);

    // Slots 31 and 30 are taken, so MAX_SHELLS - 2 more spawns fill the pool. The next spawn must
    // return -1 and leave every byte of the pool as it was.
    for (int i = 0; i < MAX_SHELLS - 2; i++)
        EXPECT_GE(spawn_shell(50, 50, 0, 512, 0, -1), 0);
    shell before[MAX_SHELLS];
    memcpy(before, shells, sizeof shells);
    EXPECT_EQ(spawn_shell(99, 99, 1, 5, 1, 3), -1);
    EXPECT_EQ(memcmp(before, shells, sizeof shells), 0);
}

// Each update moves the shell 30 px along its heading and takes the same 30 from its range: 512
// becomes 482.
TEST_F(ShellTest, FliesThirtyPixelsATick)
{
    spawn_shell(100, 300, 0, 512, 0, -1);
    update_shells();
    EXPECT_FLOAT_EQ(shells[31].x, 130);
    EXPECT_EQ(shells[31].steps_left, 482);
    update_shells();
    EXPECT_FLOAT_EQ(shells[31].x, 160);
}

// 288 is 9 * 32, the left edge of tank 1's cell, and 192 is 6 * 32, the left edge of the turret's
// tile. A turret's shell (source 4) bursts at once, at x 100, in tank 0's own cell.
TEST_F(ShellTest, ATankShellPassesItsOwnCellOnlyAndBurstsOnTheOtherTankOrATurret)
{
    struct {
        int32_t source;
        bool turret;
        float burst_x;
    } cases[] = {
        {-1, false, 288},   // tank 0's shell leaves its own cell and bursts in tank 1's
        {-1, true, 192},    // ... or on a turret on the way
        {4, false, 100},    // a red turret's shell does not pass tank 0's cell
    };
    for (const auto &c : cases) {
        // Clears explosions left by the previous case, so back() sees only this shell's bursts.
        memset(explosions, 0, sizeof explosions);
        if (c.turret)
            add_turret(0, 6, 3);
        spawn_shell(100, 112, 0, 512, 0, c.source);
        fly_out();
        auto booms = active_explosions();
        ASSERT_GE(booms.size(), 1u) << c.source;
        const explosion *e = booms.back();   // the burst itself takes the highest slot
        EXPECT_FLOAT_EQ(e->x, c.burst_x) << c.source;
        EXPECT_FLOAT_EQ(e->y, 112);
        EXPECT_EQ(e->owner, 0);
        // Turns the turret tile back into meadow for the next case. The turret slot itself is left
        // filled.
        putpixel(map_grid, 6, 3, TERRAIN_GREEN);
    }
}

// The turret sits in tile (12, 3), so a shell flying east from x 330 bursts at its left edge, x
// 384. The burst takes 10, 9, ... 1 over its first ten ages, 55 in all, and all of it is credited
// to owner 1.
TEST_F(ShellTest, BurstsOnATurretWhichLosesTenNineEtc)
{
    add_turret(5, 12, 3);
    spawn_shell(330, 112, 0, 213, 1, 9);   // a blue turret's shell
    fly_out();
    auto booms = active_explosions();
    ASSERT_EQ(booms.size(), 1u);
    EXPECT_FLOAT_EQ(booms[0]->x, 384);

    int hp = turrets[5].hp;
    for (int age = 0; age < 30; age++) {
        update_explosions();
        int expected = age < 10 ? 10 - age : 0;
        EXPECT_EQ(hp - turrets[5].hp, expected) << "age " << age;
        hp = turrets[5].hp;
    }
    EXPECT_EQ(turrets[5].hp, 256 - 55);
    EXPECT_EQ(turrets[5].hit_timer, 128);
    EXPECT_EQ(tanks[1].damage_dealt, 55);
    EXPECT_FLOAT_EQ(explosions[31].x, 384);   // an explosion in a blocked cell stays put
    EXPECT_TRUE(active_explosions().empty());
}

TEST_F(ShellTest, ATurretCellWithoutATurretTakesNoDamage)
{
    putpixel(map_grid, 12, 3, TERRAIN_TURRET);   // index grid left at 0
    spawn_explosion(400, 112, 0, 0, 0, -1);
    update_explosions();
    EXPECT_EQ(tanks[0].damage_dealt, 0);
}

// Base first-tick damage is 10. It halves to 5 when the victim has lost one tank more, and doubles
// to 20 when the attacker has. With losses 2 and 1 it is 6. The owner is credited with the same
// amount.
TEST_F(ShellTest, DamageToATankIsBalancedByLossesAndEndsWhenItLeaves)
{
    struct {
        int victim_lost, other_lost, first;
    } cases[] = {{0, 0, 10}, {1, 0, 5}, {0, 1, 20}, {2, 1, 6}};
    for (const auto &c : cases) {
        memset(explosions, 0, sizeof explosions);
        tanks[1].strength = 512;
        tanks[1].tanks_lost = c.victim_lost;
        tanks[0].tanks_lost = c.other_lost;
        tanks[0].damage_dealt = 0;
        spawn_explosion(300, 112, 0, 0, 0, -1);
        update_explosions();
        EXPECT_EQ(512 - tanks[1].strength, c.first) << c.victim_lost << ":" << c.other_lost;
        EXPECT_EQ(tanks[0].damage_dealt, c.first);
    }

    // 10, 9, 8 while it stays; nothing once it has driven out of the cell.
    memset(explosions, 0, sizeof explosions);
    tanks[0].tanks_lost = tanks[1].tanks_lost = 0;
    tanks[0].damage_dealt = 0;
    tanks[1].strength = 512;
    // Owner -1: the three ticks take 10 + 9 + 8 = 27, and nobody is credited.
    spawn_explosion(300, 112, 0, 0, -1, -1);
    for (int i = 0; i < 3; i++)
        update_explosions();
    EXPECT_EQ(tanks[1].strength, 512 - 27);
    // Moves tank 1 out by hand. Its old cell gets its ground back, and its marker 1 goes into cell
    // (9, 6), where y 200 now lies.
    putpixel(map_grid, 9, 3, tanks[1].ground);
    tanks[1].y = 200;
    putpixel(map_grid, 9, 6, 1);
    for (int i = 0; i < 10; i++)
        update_explosions();
    EXPECT_EQ(tanks[1].strength, 512 - 27);
    EXPECT_EQ(tanks[0].damage_dealt, 0);   // an ownerless explosion credits nobody
}

// The explosion at (170, 330) lies in cell (5, 10). Codes 2, 6, 21 and 23 become the next code up,
// and 3, 13 and 5 stay as they are.
TEST_F(ShellTest, FirstUpdateScorchesTheCellOrTheGroundUnderATank)
{
    struct {
        int code, scorched;
    } cases[] = {{2, 3}, {6, 7}, {21, 22}, {23, 24}, {3, 3}, {13, 13}, {5, 5}};
    for (const auto &c : cases) {
        memset(explosions, 0, sizeof explosions);
        putpixel(map_grid, 5, 10, c.code);
        spawn_explosion(170, 330, 0, 0, -1, -1);
        update_explosions();
        EXPECT_EQ(getpixel(map_grid, 5, 10), c.scorched) << c.code;
    }

    // On a tank's cell the marker 1 stays in the grid, and the scorch goes to the ground kept in
    // the tank instead.
    spawn_explosion(300, 112, 0, 0, 0, -1);
    update_explosions();
    EXPECT_EQ(tanks[1].ground, TERRAIN_GREEN_SCARRED);
    EXPECT_EQ(getpixel(map_grid, 9, 3), 1);
}

TEST_F(ShellTest, AShellLeavingTheMapVanishes)
{
    // One shell goes east from x 620 and one goes north from y 20. Both leave the 640 x 512 map
    // without a burst or a ring.
    spawn_shell(620, 300, 0, 512, 0, -1);
    spawn_shell(300, 20, -(float)M_PI / 2, 512, 1, 3);
    fly_out();
    EXPECT_TRUE(active_explosions().empty());
    EXPECT_FALSE(rings[MAX_RINGS - 1].active);
}

TEST_F(ShellTest, RangeEndingOverWaterMakesASplashOnly)
{
    for (int ty = 0; ty < map_h; ty++)
        for (int tx = 6; tx < 12; tx++)
            putpixel(map_grid, tx, ty, TERRAIN_WATER);
    // Water covers x 192 to 383. A range of 100 from x 150 ends at x 250, inside it, so the shell
    // makes a ring there and no explosion.
    spawn_shell(150, 300, 0, 100, 0, -1);   // flies over the water, out of range in it
    fly_out();
    EXPECT_TRUE(active_explosions().empty());
    ASSERT_TRUE(rings[MAX_RINGS - 1].active);
    EXPECT_EQ(rings[MAX_RINGS - 1].x, 250);
    EXPECT_EQ(rings[MAX_RINGS - 1].colour, colour_light_blue);
}

TEST_F(ShellTest, AnExplosionOverWaterDriftsHissesOnceAndSteamsOnOddTicks)
{
    for (int ty = 0; ty < map_h; ty++)
        for (int tx = 6; tx < 12; tx++)
            putpixel(map_grid, tx, ty, TERRAIN_WATER);
    sound_enabled = true;
    // Centres view 0's camera on the explosion.
    views[0].cam_x = 250 - view_w / 2;
    views[0].cam_y = 300 - view_h / 2;
    spawn_explosion(250, 300, 5, 0, 0, -1);
    float last_vx = 5;
    for (int age = 0; age < 30; age++) {
        update_explosions();
        tick_count++;
        if (age < 29) {
            // vx shrinks by a factor of 0.9 on every update. It is checked through age 28, while
            // the explosion is still alive.
            EXPECT_FLOAT_EQ(explosions[31].vx, last_vx * 0.9f);
            last_vx = explosions[31].vx;
        }
        if (age == 4) {
            EXPECT_FALSE(explosions[31].hissed);
        }
        if (age == 5) {
            EXPECT_TRUE(explosions[31].hissed);
        }
    }
    // The drift carries the explosion more than 20 px east of where it started.
    EXPECT_GT(explosions[31].x, 270);
    EXPECT_EQ(count_active(smoke_puffs), 8);   // ages 1, 3, ... 15
    EXPECT_TRUE(active_explosions().empty());
}

// A wall column in tile 15 (x 480 to 511) stops every shell fired east from x 400. Across 64
// seeds, tank shells (source -1) burst twice now and then, but in fewer than 24 runs, while turret
// shells never do.
TEST_F(ShellTest, OnlyATanksShellSometimesBurstsTwice)
{
    for (int ty = 0; ty < map_h; ty++)
        putpixel(map_grid, 15, ty, TERRAIN_WALL);
    int tank_doubles = 0, turret_doubles = 0;
    for (int seed = 1; seed <= 64; seed++) {
        for (int32_t source : {-1, 2}) {
            srand(seed);
            memset(explosions, 0, sizeof explosions);
            spawn_shell(400, 300, 0, 512, 0, source);
            fly_out();
            size_t n = active_explosions().size();
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, 2u);
            (source < 0 ? tank_doubles : turret_doubles) += n == 2;
        }
    }
    EXPECT_GT(tank_doubles, 0);
    EXPECT_LT(tank_doubles, 24);
    EXPECT_EQ(turret_doubles, 0);
}

} // namespace
