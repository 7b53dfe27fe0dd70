// Smoke, rings, fires and positional sound on a small hand-made map.
#include <gtest/gtest.h>

#include <cstring>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// A 20 x 16 tile meadow with tank 0 at (100, 112) and tank 1 at (500, 400).
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        srand(1);
        make_test_world(20, 16, TERRAIN_GREEN);
        place_tank(0, 100, 112);
        place_tank(1, 500, 400);
    }

    void TearDown() override { free_test_world(); }
};

// A puff is made only with a life from 6 to 255, and only within 320 pixels below the tank. Each
// new puff takes the last slot, MAX_SMOKE - 1.
TEST_F(EffectTest, SmokeIsMadeOnlyNearATankAndWithASaneLife)
{
    struct {
        int dy, life;
        bool made;
    } cases[] = {
        {0, 6, true},    {0, 255, true},  {0, 5, false},
        {0, 256, false}, {320, 100, true}, {321, 100, false},
    };
    for (const auto &c : cases) {
        memset(smoke_puffs, 0, sizeof smoke_puffs);
        spawn_smoke(100, 112 + c.dy, 20, 1, 7, c.life);
        EXPECT_EQ(smoke_puffs[MAX_SMOKE - 1].active != 0, c.made) << c.dy << " life " << c.life;
    }
    // The last case made nothing, so the slot is still zeroed. A valid puff then starts at size 1,
    // not at its target size of 20.
    EXPECT_EQ(smoke_puffs[MAX_SMOKE - 1].size, 0);
    spawn_smoke(100, 112, 20, 1, 7, 100);
    EXPECT_EQ(smoke_puffs[MAX_SMOKE - 1].size, 1);
}

TEST_F(EffectTest, SmokeRisesGrowsToItsSizeAndEnds)
{
    // Each update raises the puff by 1 and grows it by its growth, 3 here: 1, 4, 7, 10. It also
    // drifts at most a pixel sideways.
    spawn_smoke(100, 5, 10, 3, 7, 200);
    smoke_puff &p = smoke_puffs[MAX_SMOKE - 1];
    update_smoke();
    EXPECT_EQ(p.size, 4);
    EXPECT_EQ(p.y, 4);
    EXPECT_LE(abs(p.x - 100), 1);
    update_smoke();
    update_smoke();
    EXPECT_EQ(p.size, 10);
    EXPECT_EQ(p.growth, 3);
    update_smoke();
    EXPECT_EQ(p.size, 10);      // capped at its size, and done growing
    EXPECT_EQ(p.growth, 0);
    // After 15 updates y is 5 - 15 = -10. A puff lasts until its y passes minus its size, so the
    // 16th update ends it.
    for (int i = 4; i < 15; i++)
        update_smoke();
    EXPECT_TRUE(p.active);      // y = -10, not yet past its size
    update_smoke();
    EXPECT_FALSE(p.active);     // risen out over the top

    // With a life of 6, the puff is still active after five updates and gone on the sixth.
    spawn_smoke(100, 300, 10, 1, 7, 6);
    for (int i = 0; i < 5; i++)
        update_smoke();
    EXPECT_TRUE(p.active);
    update_smoke();
    EXPECT_FALSE(p.active);     // life spent
}

TEST_F(EffectTest, ARingLives64Ticks)
{
    // The ring starts at radius 1 and full intensity 255, and grows by 2 per update. The 1000-tick
    // cap only stops the loop should the ring never end.
    spawn_ring(200, 200, 2, 5, -1);
    ring &r = rings[MAX_RINGS - 1];
    EXPECT_EQ(r.radius, 1);
    EXPECT_EQ(r.intensity, 255);
    int ticks = 0;
    while (r.active && ticks < 1000) {
        update_rings();
        ticks++;
    }
    EXPECT_EQ(ticks, 64);
    EXPECT_EQ(r.radius, 1 + 64 * 2);
}

TEST_F(EffectTest, FiresBurnVegetationAndRefuseWaterWallsAndRocks)
{
    struct {
        int code;
        bool burns;
        int after;
    } cases[] = {
        {TERRAIN_GREEN, true, TERRAIN_GREEN_BURNT},
        {TERRAIN_GREEN_SCARRED, true, TERRAIN_GREEN_BURNT},
        {TERRAIN_YELLOW, true, TERRAIN_YELLOW_BURNT},
        {TERRAIN_YELLOW_SCARRED, true, TERRAIN_YELLOW_BURNT},
        {TERRAIN_WRECK, true, TERRAIN_WRECK},
        {TERRAIN_TURRET, true, TERRAIN_TURRET},
        {TERRAIN_WATER, false, TERRAIN_WATER},
        {TERRAIN_WALL, false, TERRAIN_WALL},
        {TERRAIN_OBSTACLE, false, TERRAIN_OBSTACLE},
    };
    for (const auto &c : cases) {
        memset(fires, 0, sizeof fires);
        // Point (200, 210) lies on tile (6, 6). Vegetation and its scarred forms become their
        // burnt forms. Wrecks and turrets burn but keep their code, while water, walls and rocks
        // refuse fire.
        putpixel(map_grid, 6, 6, c.code);
        start_fire(200, 210);
        EXPECT_EQ(count_active(fires), c.burns ? 1 : 0) << c.code;
        EXPECT_EQ(getpixel(map_grid, 6, 6), c.after) << c.code;
    }

    // Under a tank the tank's ground burns; a tank in water sets nothing alight.
    struct {
        int ground;
        bool burns;
        int after;
    } under[] = {
        {TERRAIN_GREEN, true, TERRAIN_GREEN_BURNT},
        {TERRAIN_YELLOW_SCARRED, true, TERRAIN_YELLOW_BURNT},
        {TERRAIN_WATER, false, TERRAIN_WATER},
    };
    for (const auto &c : under) {
        memset(fires, 0, sizeof fires);
        // With the grid cell at the tank's tile set to 0, the fire reads and rewrites
        // tanks[0].ground, and the cell itself stays 0.
        putpixel(map_grid, 3, 3, 0);
        tanks[0].ground = c.ground;
        start_fire(110, 100);
        EXPECT_EQ(count_active(fires), c.burns ? 1 : 0) << c.ground;
        EXPECT_EQ(tanks[0].ground, c.after);
        EXPECT_EQ(getpixel(map_grid, 3, 3), 0);
    }
}

TEST_F(EffectTest, FireIsRefusedOutsideTheMapTwiceInATileAndWithAFullPool)
{
    start_fire(-1, 100);
    // map_h_px is one row past the map, so this point is out of bounds just as x = -1 is.
    start_fire(100, map_h_px);
    EXPECT_EQ(count_active(fires), 0);

    start_fire(200, 210);
    // (220, 200) is again tile (6, 6). The second fire is refused, and the first keeps its
    // coordinates and frame.
    start_fire(220, 200);   // same tile
    EXPECT_EQ(count_active(fires), 1);
    EXPECT_EQ(fires[MAX_FIRES - 1].x, 200);
    EXPECT_EQ(fires[MAX_FIRES - 1].frame, 0);

    // Every slot is marked active, so a new fire finds no slot. Its tile (9, 9) must then stay
    // unburnt.
    for (fire &f : fires) {
        f.active = 255;
        f.x = f.y = 0;
    }
    start_fire(300, 300);
    EXPECT_EQ(getpixel(map_grid, 9, 9), TERRAIN_GREEN);   // nothing burnt
}

TEST_F(EffectTest, FireHurtsWhatStandsInItEveryThirdTick)
{
    putpixel(map_grid, 3, 3, 0);
    tanks[0].strength = 512;
    tanks[0].ground = TERRAIN_GREEN;
    start_fire(100, 112);

    turret &u = turrets[4];
    u.alive = 255;
    u.hp = 256;
    u.x = 10 * 32 + 16;
    u.y = 10 * 32 + 16;
    putpixel(map_grid, 10, 10, TERRAIN_TURRET);
    // The index grid holds 5 for turrets[4], one more than its slot.
    putpixel(turret_index_grid, 10, 10, 5);
    turret_count = 5;
    start_fire(330, 340);
    ASSERT_EQ(count_active(fires), 2);

    // Starting the frame at 250 checks that it wraps at 256: 250 + 30 gives 24.
    fires[MAX_FIRES - 1].frame = 250;
    for (int i = 0; i < 30; i++) {
        update_fires();
        tick_count++;
    }
    ASSERT_EQ(count_active(fires), 2);   // neither went out with this seed
    // Thirty ticks at one hurt every third tick take 10 points from the tank and from the turret.
    EXPECT_EQ(tanks[0].strength, 512 - 10);
    EXPECT_EQ(u.hp, 256 - 10);
    EXPECT_TRUE(u.damaged);
    EXPECT_EQ(u.hit_timer, 0);   // fire raises no warning
    EXPECT_EQ(fires[MAX_FIRES - 1].frame, (250 + 30) % 256);
}

TEST_F(EffectTest, FiresGoOutAtRandom)
{
    start_fire(200, 200);
    int ticks = 0;
    // The 20000-tick cap only ends the loop should the fire never go out. The fire must also last
    // longer than one update.
    while (count_active(fires) && ticks < 20000) {
        update_fires();
        ticks++;
    }
    EXPECT_EQ(count_active(fires), 0);
    EXPECT_GT(ticks, 1);
}

TEST(PositionalSound, VolumeFallsWithDistanceAndPanFollowsTheViews)
{
    // Volume is range minus distance, clamped to 0..255. Distance 5 with range 10 gives 5.
    // Distance 500 with range 100 gives 0. For (1, 1) the distance 1.41 is truncated to 1, giving
    // 9.
    EXPECT_EQ(volume_by_distance(0, 0, 3, 4, 10), 5);
    EXPECT_EQ(volume_by_distance(0, 0, 0, 0, 1000), 255);
    EXPECT_EQ(volume_by_distance(0, 0, 300, 400, 100), 0);
    EXPECT_EQ(volume_by_distance(0, 0, 1, 1, 10), 9);   // distance truncated

    view_w = 320;
    view_h = 456;
    memset(views, 0, sizeof views);
    // Each view's centre is its camera plus half the view: (160, 228) for view 0 and (2160, 228)
    // for view 1.
    views[1].cam_x = 2000;   // view 1 centred on (2160, 228)
    struct {
        int x, y, range, volume, pan;
    } cases[] = {
        {160, 228, 200, 200, 28},     // centre of view 0 only
        {160, 228, 512, 255, 1},      // loudness capped at 255
        {2160, 228, 200, 200, 228},   // centre of view 1 only
        {1160, 228, 512, 0, 128},     // out of range of both
        {1160, 228, 1100, 100, 128},  // halfway between
        {260, 228, 200, 100, 78},
    };
    for (const auto &c : cases) {
        int pan = -1, volume = -1;
        positional_sound(&pan, &volume, c.x, c.y, c.range);
        EXPECT_EQ(volume, c.volume) << c.x << "," << c.y << " range " << c.range;
        EXPECT_EQ(pan, c.pan) << c.x << "," << c.y << " range " << c.range;
    }
}

} // namespace
