// Turrets on small hand-made maps: scanning, aiming and firing, capture, repair, children, warnings, destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// Upper bound of the half-open range [0, TWO_PI_F) that every turn_towards result must fall in,
// and the wrap amount in the expected values of the crossing cases.
const float TWO_PI_F = 6.28318530717958647692f;

// An open 20 x 16 meadow; both tanks stand far apart in two corners, out of
// reach of every scan beam unless a test moves them.
class TurretTest : public ::testing::Test {
protected:
    // Base building is switched on and rand is seeded with 1, so code that draws on rand, such as
    // where a parent places its child, behaves the same on every run; tick_count starts at 1,
    // which the firing test's first-shot tick relies on.
    void SetUp() override
    {
        set_base_building(true);
        srand(1);
        make_test_world(20, 16, TERRAIN_GREEN);
        tick_count = 1;
        put_tank(0, 0, 0);
        put_tank(1, 19, 15);
    }

    void TearDown() override { free_test_world(); }

    // Takes tile coordinates and places the tank at the tile's centre pixel, for example tile (6,
    // 5) becomes (208, 176).
    static void put_tank(int i, int tx, int ty) { place_tank(i, tx * 32 + 16.0f, ty * 32 + 16.0f); }

    // Updates before counting, so during an update tick_count holds the tick being played; the
    // firing test therefore records a shot as tick_count - 1.
    static void tick()
    {
        update_turrets();
        tick_count++;
    }

    // Counts the filled leading message slots of a view, stopping at the first null entry or at
    // MAX_MESSAGES.
    static int message_count(int v)
    {
        int n = 0;
        while (n < MAX_MESSAGES && views[v].messages[n])
            n++;
        return n;
    }
};

// Expected codes, as the table shows: 1 for tank 0, 2 for tank 1, -1 for a turret of another side,
// and 0 for nothing, for the scanner's own tank or turret, and for a wall.
TEST_F(TurretTest, ScanFindsWhatTheBeamMeetsFirst)
{
    enum Thing { TANK0, TANK1, RED, BLUE, GREEN, WALL };
    struct Case {
        Thing thing;
        int team;
        int expected;
    } cases[] = {
        {TANK1, TEAM_RED, 2},      {TANK0, TEAM_RED, 0},       {TANK0, TEAM_BLUE, 1},
        {TANK1, TEAM_BLUE, 0},     {TANK0, TEAM_NEUTRAL, 1},   {TANK1, TEAM_NEUTRAL, 2},
        {RED, TEAM_RED, 0},        {BLUE, TEAM_RED, -1},       {GREEN, TEAM_RED, -1},
        {RED, TEAM_BLUE, -1},      {RED, TEAM_NEUTRAL, -1},    {BLUE, TEAM_NEUTRAL, -1},
        {GREEN, TEAM_NEUTRAL, 0},  {WALL, TEAM_NEUTRAL, 0},
    };
    for (const Case &c : cases) {
        // Each case rebuilds the world, because the things placed by one case would otherwise
        // still stand in the next.
        SetUp();
        // The beam runs along row 5 from x = 40; the thing stands at tile (6, 5).
        switch (c.thing) {
        case TANK0: put_tank(0, 6, 5); break;
        case TANK1: put_tank(1, 6, 5); break;
        case RED: put_turret(6, 5, TEAM_RED); break;
        case BLUE: put_turret(6, 5, TEAM_BLUE); break;
        case GREEN: put_turret(6, 5, TEAM_NEUTRAL); break;
        case WALL: putpixel(map_grid, 6, 5, TERRAIN_WALL); break;
        }
        put_tank(c.thing == TANK1 ? 0 : 1, 9, 5); // what stands behind it never counts
        // Row 5's pixel centre is y = 176, so a beam at angle 0 from x = 40 crosses tile (6, 5),
        // which spans x 192 to 223, well within 236 steps.
        EXPECT_EQ(scan_for_target(40, 176, 0, 236, c.team), c.expected)
            << "thing " << c.thing << " team " << c.team;
        TearDown();
    }
}

// The reference walk below starts 2.2 px along the beam and takes one pixel per step, so step n is
// at x = 42.2 + n.
TEST_F(TurretTest, ScanGivesNothingOutOfStepsOrOffTheMap)
{
    put_tank(1, 12, 5); // its tile starts at x = 384
    // With 342 steps the last one, n = 341, lands at x = 383.2, one pixel short of the tank's
    // tile.
    EXPECT_EQ(scan_for_target(40, 176, 0, 342, TEAM_RED), 0);
    // One step more reaches x = 384.2, inside tile 12, so tank 1 is reported.
    EXPECT_EQ(scan_for_target(40, 176, 0, 343, TEAM_RED), 2);
    // Pointing left from x = 40, the beam leaves the map after about 40 steps, and leaving the map
    // gives 0.
    EXPECT_EQ(scan_for_target(40, 176, (float)M_PI, 236, TEAM_RED), 0);
}

// The beam skips from tile to tile; it must find exactly what a walk that
// tests every one-pixel step finds, on a cluttered map in every direction.
TEST_F(TurretTest, ScanAgreesWithAStepByStepWalk)
{
    // Roughly one green tile in nine becomes a wall, and up to 24 turrets of the three sides go on
    // green tiles, so beams meet every kind of obstacle.
    srand(9);
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++)
            if (rand() % 9 == 0 && getpixel(map_grid, x, y) == TERRAIN_GREEN)
                putpixel(map_grid, x, y, TERRAIN_WALL);
    for (int k = 0; k < 24; k++) {
        int tx = rand() % map_w, ty = rand() % map_h;
        if (getpixel(map_grid, tx, ty) == TERRAIN_GREEN)
            put_turret(tx, ty, k % 3 == 0 ? TEAM_RED : k % 3 == 1 ? TEAM_BLUE : TEAM_NEUTRAL);
    }
    // Reference scan in 16.16 fixed point: shifting a position right by 21 drops 16 fraction bits
    // and divides by the 32 px tile, giving the tile index.
    auto walk = [](float x, float y, float a, int steps, int team) {
        float c = cosf(a), s = sinf(a);
        long long px = (long long)((x + 2.2f * c) * 65536), py = (long long)((y + 2.2f * s) * 65536);
        long long sx = (long long)(c * 65536), sy = (long long)(s * 65536);
        for (int n = 0; n < steps; n++, px += sx, py += sy) {
            // Positions must lie strictly inside the map; reaching zero or the far edge ends the
            // walk with 0.
            if (!(px > 0 && py > 0 && px < ((long long)map_w_px << 16) && py < ((long long)map_h_px << 16)))
                return 0;
            int tx = (int)(px >> 21), ty = (int)(py >> 21);
            int code = getpixel(map_grid, tx, ty);
            if (passable[code])
                continue;
            // Codes 0 and 1 are the tiles the two tanks stand on; a neutral scanner reports either
            // tank, while a side's scanner ignores its own tank.
            if (code == 0 || code == 1)
                return team == TEAM_NEUTRAL || code != team ? code + 1 : 0;
            // turret_index_grid holds the turret's index plus one, hence the - 1.
            if (code == TERRAIN_TURRET)
                return turret_team(&turrets[getpixel(turret_index_grid, tx, ty) - 1]) == team ? 0 : -1;
            // Any other impassable tile blocks the beam and hides whatever stands behind it.
            return 0;
        }
        return 0;
    };
    int found = 0;
    for (int n = 0; n < 20000; n++) {
        // Start points get a fractional part so that the beam crosses tile edges at uneven
        // sub-pixel positions.
        float x = (float)(rand() % map_w_px) + (rand() % 100) / 100.0f;
        float y = (float)(rand() % map_h_px) + (rand() % 100) / 100.0f;
        float a = (float)(rand() % 6284) / 1000.0f;
        if (n % 50 == 0)
            a = (float)(n / 50 % 4) * 1.5707964f; // along the axes too
        // Step counts run from 0 to 399; 0 steps must find nothing.
        int steps = rand() % 400;
        // Teams are drawn from -1, 0 and 1.
        int team = rand() % 3 - 1;
        int expected = walk(x, y, a, steps, team);
        found += expected != 0;
        ASSERT_EQ(scan_for_target(x, y, a, steps, team), expected)
            << "from " << x << "," << y << " angle " << a << " steps " << steps << " team " << team;
    }
    // Requires more than 1000 of the 20000 rays to hit something, so that agreement is not just
    // both sides returning 0.
    EXPECT_GT(found, 1000);
}

TEST_F(TurretTest, TurnTowardsStepsTheShortWayAndArrivesExactly)
{
    struct Case {
        float a, b;
        float result;
        int arrived;
    } cases[] = {
        {1.0f, 1.03f, 1.03f, 1},
        {1.0f, 2.0f, 1.044f, 0},
        {2.0f, 1.0f, 1.956f, 0},
        {0.02f, 6.26f, 0.02f - 0.044f + TWO_PI_F, 0},
        {6.26f, 0.02f, 6.26f + 0.044f - TWO_PI_F, 0},
        {-0.5f, TWO_PI_F - 0.49f, TWO_PI_F - 0.49f, 1},
        {3.0f, 3.0f, 3.0f, 1},
    };
    for (const Case &c : cases) {
        // Preset to -1 so that the check also proves turn_towards writes the flag in every case.
        int arrived = -1;
        float r = turn_towards(c.a, c.b, 0.044f, &arrived);
        EXPECT_EQ(arrived, c.arrived) << c.a << " to " << c.b;
        // An arrival must hit the target exactly; a partial turn is allowed float rounding.
        if (c.arrived)
            EXPECT_EQ(r, c.result) << c.a << " to " << c.b;
        else
            EXPECT_NEAR(r, c.result, 1e-5) << c.a << " to " << c.b;
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, TWO_PI_F);
    }
}

// Ten idle ticks take the beam from 1.0 to 2.0 rad, 0.1 rad a tick.
TEST_F(TurretTest, IdleBeamSweepsAndLocksOntoATank)
{
    int i = put_turret(10, 8, TEAM_RED);
    turrets[i].scan_angle = 1.0f;
    for (int n = 0; n < 10; n++)
        tick();
    EXPECT_NEAR(turrets[i].scan_angle, 2.0f, 1e-4);

    // Tank 1 three tiles away along the beam: the beam follows the tank.
    float a = turrets[i].scan_angle;
    put_tank(1, 10 + (int)lround(3 * cos(a)), 8 + (int)lround(3 * sin(a)));
    tick();
    // The turret's centre is tile (10, 8), pixel (336, 272); once locked, the beam points exactly
    // at the tank.
    EXPECT_FLOAT_EQ(turrets[i].scan_angle, atan2f(tanks[1].y - 272, tanks[1].x - 336));
    tanks[1].x += 9;
    tick();
    EXPECT_FLOAT_EQ(turrets[i].scan_angle, atan2f(tanks[1].y - 272, tanks[1].x - 336));
}

// Each shot is checked from the last shell slot and then cleared, so that the next shot shows up
// as a new active shell.
TEST_F(TurretTest, FiresOnArrivalAndReloadsInFortyNineToFiftyTwoTicks)
{
    int i = put_turret(10, 8, TEAM_RED);
    put_tank(1, 14, 8);
    turrets[i].scan_angle = 0;
    turrets[i].gun_angle = 0.5f;
    std::vector<unsigned> shots;
    for (int n = 0; n < 400; n++) {
        tick();
        if (count_active(shells)) {
            const shell &s = shells[MAX_SHELLS - 1];
            EXPECT_EQ(turrets[i].gun_angle, turrets[i].scan_angle) << "fires only once arrived";
            EXPECT_EQ(s.steps_left, 213);
            EXPECT_EQ(s.owner, TEAM_RED);
            EXPECT_EQ(s.source, i);
            EXPECT_EQ(turrets[i].reload, 10);
            shots.push_back(tick_count - 1);
            memset(shells, 0, sizeof shells);
        }
    }
    // 0.5 rad at 0.044 a tick: the gun arrives on the twelfth tick.
    ASSERT_GE(shots.size(), 3u);
    // tick_count starts at 1, and the gun needs 12 turning ticks since 11 steps give only 0.484
    // rad, so the first shot comes on tick 12.
    EXPECT_EQ(shots[0], 1u + 11);
    for (size_t k = 1; k < shots.size(); k++) {
        unsigned gap = shots[k] - shots[k - 1];
        // For example a shot on tick 12, where 12 % 4 is 0, is followed by the next on tick 64; a
        // shot on tick 13 by one on tick 64 as well.
        EXPECT_EQ(gap, 52 - shots[k - 1] % 4) << "13 reload steps on ticks divisible by 4";
    }
}

TEST_F(TurretTest, NeutralTurretFiresAtBothTanksAndUnfinishedOnesDoNothing)
{
    int i = put_turret(10, 8, TEAM_NEUTRAL);
    turrets[i].scan_angle = turrets[i].gun_angle = 0;
    put_tank(0, 14, 8);
    tick();
    EXPECT_EQ(count_active(shells), 1);
    memset(shells, 0, sizeof shells);

    // At progress 99 a turret neither fires at tank 1 three tiles along its beam, nor moves its
    // beam, nor touches tank 0 standing beside it.
    int j = put_turret(4, 4, TEAM_RED);
    turrets[j].progress = 99;
    turrets[j].scan_angle = turrets[j].gun_angle = 0;
    put_tank(1, 7, 4);
    put_tank(0, 4, 5);
    tanks[0].strength = 300;
    turrets[i].alive = 0; // keep the neutral one out of it
    tick();
    EXPECT_EQ(count_active(shells), 0);
    EXPECT_EQ(turrets[j].scan_angle, 0.0f);
    EXPECT_EQ(tanks[0].strength, 300);
}

// Capture needs hp of 127 or less and a tank within 64 px, and doubles the hp; with both tanks
// near, blue ends owning it at four times 127.
TEST_F(TurretTest, CaptureOfAWeakenedNeutralTurret)
{
    struct Case {
        int hp;
        bool red_near, blue_near;
        int team, expected_hp;
    } cases[] = {
        {127, true, false, TEAM_RED, 254},
        {127, false, true, TEAM_BLUE, 254},
        {127, true, true, TEAM_BLUE, 508},
        {128, true, true, TEAM_NEUTRAL, 128},
        {127, false, false, TEAM_NEUTRAL, 127},
        {10, true, false, TEAM_RED, 20},
    };
    for (const Case &c : cases) {
        SetUp();
        int i = put_turret(10, 8, TEAM_NEUTRAL);
        turrets[i].hp = c.hp;
        turrets[i].progress = 40; // capture works at any progress
        turrets[i].hit_timer = 5;
        // Two tiles apart is 64 px, within reach; three tiles is 96 px.
        if (c.red_near)
            put_tank(0, 8, 8);
        if (c.blue_near)
            put_tank(1, 10, 10);
        if (!c.red_near)
            put_tank(0, 7, 8);
        tick();
        EXPECT_EQ(turret_team(&turrets[i]), c.team) << "hp " << c.hp;
        EXPECT_EQ(turrets[i].hp, c.expected_hp) << "hp " << c.hp;
        // A captured turret's hit_timer is cleared.
        if (c.team != TEAM_NEUTRAL) {
            EXPECT_EQ(turrets[i].hit_timer, 0);
        }
        TearDown();
    }
}

// The tank gains 128 and 12 while the turret ends at 128 and 244; both fit one hp passed per
// strength point from 256, stopping at 128 hp or at 512 strength.
TEST_F(TurretTest, RepairUntil128HpOr512Strength)
{
    struct Case {
        int strength;
        int team;
        int tank_after, turret_after;
    } cases[] = {
        {100, TEAM_RED, 228, 128},
        {500, TEAM_RED, 512, 244},
        {100, TEAM_BLUE, 100, -1}, // a blue turret does not repair the red tank
    };
    for (const Case &c : cases) {
        SetUp();
        int i = put_turret(10, 8, c.team);
        put_tank(0, 11, 9);
        tanks[0].strength = c.strength;
        // Ticks divisible by 50 are left out: regeneration would blur the count.
        for (int n = 0; n < 300; n++) {
            // Skipping these ticks keeps every regeneration step out of the 300 counted ticks.
            if (tick_count % 50 == 0)
                tick_count++;
            tick();
        }
        EXPECT_EQ(tanks[0].strength, c.tank_after);
        if (c.turret_after >= 0) {
            EXPECT_EQ(turrets[i].hp, c.turret_after);
        }
        TearDown();
    }
}

TEST_F(TurretTest, DestroyedTurretLeavesAWreckOrWater)
{
    struct Case {
        int ground, left;
    } cases[] = {{TERRAIN_GREEN, TERRAIN_WRECK}, {TERRAIN_WATER, TERRAIN_WATER}, {0, TERRAIN_WRECK}};
    for (const Case &c : cases) {
        SetUp();
        put_tank(0, 8, 8);
        putpixel(map_grid, 10, 8, c.ground ? c.ground : TERRAIN_GREEN);
        int i = put_turret(10, 8, TEAM_BLUE);
        if (!c.ground)
            turrets[i].ground = 0; // as every turret from the map
        turrets[i].hp = -1;
        tick();
        EXPECT_EQ(turrets[i].alive, 0);
        EXPECT_EQ(getpixel(map_grid, 10, 8), c.left) << "ground " << c.ground;
        EXPECT_EQ(getpixel(turret_index_grid, 10, 8), 0);
        int black = 0;
        for (const smoke_puff &s : smoke_puffs)
            black += s.active && s.colour == 0 && s.growth == 5;
        // Destruction makes exactly nine black smoke puffs with growth 5.
        EXPECT_EQ(black, 9);
        EXPECT_EQ(find_turret_slot(), i) << "the slot is free again";
        TearDown();
    }
}

// A dead slot is reused before turret_count grows; with all MAX_TURRETS slots alive both calls
// fail, the map stays untouched, and freeing slot 17 makes it the answer.
TEST_F(TurretTest, FindTurretSlotReusesBeforeGrowingAndStopsAt256)
{
    EXPECT_EQ(find_turret_slot(), 0);
    EXPECT_EQ(turret_count, 1);
    turrets[0].alive = 255;
    EXPECT_EQ(find_turret_slot(), 1);
    turret_count = MAX_TURRETS;
    for (turret &t : turrets)
        t.alive = 255;
    EXPECT_EQ(find_turret_slot(), -1);
    EXPECT_EQ(build_turret(3, 3, TEAM_RED), -1);
    EXPECT_EQ(getpixel(map_grid, 3, 3), TERRAIN_GREEN);
    turrets[17].alive = 0;
    EXPECT_EQ(find_turret_slot(), 17);
}

// Runs ticks until the parent has started a child; the seed makes it quick.
int wait_for_child(int parent)
{
    // A negative build_link means no child is being built; after 20000 ticks the negative link is
    // returned unchanged.
    for (int n = 0; n < 20000 && turrets[parent].build_link < 0; n++) {
        update_turrets();
        tick_count++;
    }
    return turrets[parent].build_link;
}

TEST_F(TurretTest, ParentBuildsAndFeedsAChildUntilItIsFinished)
{
    int p = put_turret(10, 8, TEAM_BLUE);
    int c = wait_for_child(p);
    ASSERT_GE(c, 0);
    EXPECT_EQ(turret_team(&turrets[c]), TEAM_BLUE);
    EXPECT_LE(abs(turrets[c].x - turrets[p].x), 32);
    EXPECT_LE(abs(turrets[c].y - turrets[p].y), 32);
    EXPECT_EQ(getpixel(map_grid, turrets[c].x / 32, turrets[c].y / 32), TERRAIN_TURRET);
    // A new child starts at 1 hp and progress 0 on a tile next to its parent.
    EXPECT_EQ(turrets[c].hp, 1);
    EXPECT_EQ(turrets[c].progress, 0);

    int fed = 0;
    while (turrets[p].build_link == c && fed < 10000) {
        int before = turrets[c].hp;
        tick();
        fed++;
        if (turrets[p].build_link == c) {
            // While it is being fed, the child gains at most 2 hp in one tick.
            EXPECT_LE(turrets[c].hp - before, 2);
        }
    }
    // Once the child is finished the link becomes -2, not -1.
    EXPECT_EQ(turrets[p].build_link, -2);
    EXPECT_EQ(turrets[c].progress, 100);
    EXPECT_GT(turrets[c].hp, 128);
    // One hp from the parent and one of its own every 50 ticks.
    EXPECT_NEAR(fed, 64 * 50, 100);
}

TEST_F(TurretTest, AttackAbandonsTheChild)
{
    for (int attacked_child = 0; attacked_child < 2; attacked_child++) {
        SetUp();
        int p = put_turret(10, 8, TEAM_RED);
        int c = wait_for_child(p);
        ASSERT_GE(c, 0);
        int cx = turrets[c].x / 32, cy = turrets[c].y / 32;
        for (int n = 0; n < 120; n++)
            tick();
        int child_hp = turrets[c].hp, parent_hp = turrets[p].hp;
        ASSERT_GT(child_hp, 1);
        // A hit on either the parent or the child ends the build: the child is removed and its hp
        // go back to the parent.
        turrets[attacked_child ? c : p].hit_timer = 128;
        // Moving off ticks where tick_count % 50 is 0 or 25 keeps any periodic hp change out of
        // the checked sum.
        if (tick_count % 50 == 0 || tick_count % 50 == 25)
            tick_count++;
        tick();
        EXPECT_EQ(turrets[c].alive, 0);
        EXPECT_EQ(turrets[p].build_link, -1);
        EXPECT_EQ(turrets[p].hp, parent_hp + child_hp);
        EXPECT_EQ(getpixel(map_grid, cx, cy), TERRAIN_GREEN);
        EXPECT_EQ(getpixel(turret_index_grid, cx, cy), 0);
        TearDown();
    }
}

// A child lost to fire must not leave its parent feeding the slot, which the
// next turret to be built takes over.
TEST_F(TurretTest, DestroyedChildIsDroppedByItsParent)
{
    // Once the child is destroyed the parent's link must not keep pointing at the freed slot, or
    // the new turret there would be fed.
    int p = put_turret(10, 8, TEAM_RED);
    int c = wait_for_child(p);
    ASSERT_GE(c, 0);
    turrets[c].hp = -1;
    tick();
    EXPECT_EQ(turrets[c].alive, 0);
    EXPECT_LT(turrets[p].build_link, 0);

    int n = build_turret(2, 2, TEAM_NEUTRAL);
    ASSERT_EQ(n, c);
    // Through one feeding tick; regeneration ticks are left out.
    for (int k = 0; k < 60; k++) {
        if (tick_count % 50 == 0)
            tick_count++;
        tick();
    }
    EXPECT_EQ(turrets[n].alive, 255);
    // After 60 ticks the new turret in the reused slot is still at 1 hp and progress 0, so it was
    // never fed.
    EXPECT_EQ(turrets[n].hp, 1);
    EXPECT_EQ(turrets[n].progress, 0);
}

TEST_F(TurretTest, DestroyedParentTakesItsChildAlong)
{
    int p = put_turret(10, 8, TEAM_RED);
    int c = wait_for_child(p);
    ASSERT_GE(c, 0);
    turrets[p].hp = -1;
    // The child goes down within two ticks of its parent and leaves a wreck.
    tick();
    tick();
    EXPECT_EQ(turrets[p].alive, 0);
    EXPECT_EQ(turrets[c].alive, 0);
    EXPECT_EQ(getpixel(map_grid, turrets[c].x / 32, turrets[c].y / 32), TERRAIN_WRECK);
}

TEST_F(TurretTest, WarningOncePerTickAndNeverTwiceInARow)
{
    sound_enabled = true;
    int blue = put_turret(3, 3, TEAM_BLUE);
    int red = put_turret(12, 12, TEAM_RED);
    int green = put_turret(6, 12, TEAM_NEUTRAL);
    ASSERT_LT(blue, red);
    turrets[red].hit_timer = turrets[blue].hit_timer = 100;

    // Warnings go out on multiples of 42 and only to one view a tick; red's view gets it although
    // blue's turret has the lower index.
    tick_count = 42;
    update_turrets();
    EXPECT_EQ(turrets_under_attack, 2);
    EXPECT_EQ(message_count(0), 1) << "red's turret is the first one looked at";
    EXPECT_EQ(message_count(1), 0) << "one warning per tick";
    EXPECT_STREQ(views[0].messages[0], "Warning: Your turrets are under attack");
    // A side's turret counts its hit_timer down and is marked damaged.
    EXPECT_EQ(turrets[red].hit_timer, 99);
    EXPECT_TRUE(turrets[red].damaged);

    tick_count = 84;
    update_turrets();
    EXPECT_EQ(message_count(0), 1) << "the newest message is already the warning";
    add_message(&views[0], "something else");
    tick_count = 85;
    update_turrets();
    // Tick 85 is not a multiple of 42, so the message added at tick 84 gets no warning after it.
    EXPECT_EQ(message_count(0), 2) << "no warning between the 42nd ticks";
    tick_count = 126;
    update_turrets();
    EXPECT_EQ(message_count(0), 3);

    turrets[red].hit_timer = turrets[blue].hit_timer = 0;
    turrets[green].hit_timer = 50;
    tick_count = 168;
    update_turrets();
    // A neutral turret is marked damaged, but its hit_timer stays and no side is warned.
    EXPECT_EQ(turrets_under_attack, -1) << "neutral turrets warn nobody";
    EXPECT_EQ(turrets[green].hit_timer, 50);
    EXPECT_TRUE(turrets[green].damaged);
}

TEST_F(TurretTest, NeutralTurretsRiseOneAtATimeOnGeneratedMaps)
{
    set_generated_map(true);
    tick_count = 0;
    while (turret_count == 0 && tick_count < 1000)
        tick();
    ASSERT_EQ(turret_count, 1);
    const turret &t = turrets[0];
    EXPECT_EQ(turret_team(&t), TEAM_NEUTRAL);
    EXPECT_EQ(t.hp, 256);
    EXPECT_EQ(t.build_link, -1);
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++)
            if (dx || dy) {
                // The rising turret must not stand next to a tile with code 0 or 1, where a tank
                // stands.
                EXPECT_GT(getpixel(map_grid, t.x / 32 + dx, t.y / 32 + dy), 1) << "beside a tank or the edge";
            }
    while (t.progress < 100) {
        int before = t.progress;
        unsigned at = tick_count;
        tick();
        // Progress advances by one on each even tick and never on odd ones; no second turret
        // starts meanwhile.
        EXPECT_EQ(t.progress, before + (at % 2 == 0)) << "one step every even tick";
        EXPECT_EQ(turret_count, 1) << "the next waits until this one is finished";
    }
    while (turret_count == 1 && tick_count < 5000)
        tick();
    EXPECT_EQ(turret_count, 2);
}

// A rising turret shot down early still holds back the next one for its time,
// and whatever takes its slot meanwhile keeps its own progress.
TEST_F(TurretTest, LostRisingTurretStillHoldsBackTheNext)
{
    set_generated_map(true);
    tick_count = 0;
    while (turret_count == 0 && tick_count < 1000)
        tick();
    ASSERT_EQ(turret_count, 1);
    turrets[0].hp = -1;
    tick();
    ASSERT_EQ(turrets[0].alive, 0);
    // The red turret built into freed slot 0 must not take up the rising turret's progress, and
    // the next neutral turret still waits out the lost one's time.
    ASSERT_EQ(build_turret(1, 1, TEAM_RED), 0);
    for (int n = 0; n < 150; n++)
        tick();
    EXPECT_EQ(turrets[0].progress, 0);
    EXPECT_EQ(turret_count, 1);
    for (int n = 0; n < 2000 && turret_count == 1; n++)
        tick();
    EXPECT_EQ(turret_count, 2);
}

} // namespace
