// Ten minutes of game time with both tanks computer-driven on a generated map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// The ties between the grids, the tanks' markers and the turret pool.
void expect_world_consistent()
{
    // Each tank's own index, 0 or 1, must mark its tile in map_grid, and its strength, black list
    // size and ai_state must stay in the ranges checked here; ai_state is expected to be 1, 2 or
    // 3.
    for (int p = 0; p < 2; p++) {
        const tank &t = tanks[p];
        ASSERT_EQ(getpixel(map_grid, (int)t.x / 32, (int)t.y / 32), p) << "tank " << p << " marker";
        ASSERT_LE(t.strength, 512);
        ASSERT_GE(t.black_list_size, 0);
        ASSERT_LE(t.black_list_size, BLACK_LIST_SIZE);
        ASSERT_GE(t.ai_state, 1);
        ASSERT_LE(t.ai_state, 3);
    }
    // The two grids must agree tile by tile: a tile holds TERRAIN_TURRET exactly when its index is
    // nonzero, and index k names turrets[k - 1], which must be alive and centred on that tile (k =
    // 1 is turret 0).
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++) {
            int code = getpixel(map_grid, x, y);
            int index = getpixel(turret_index_grid, x, y);
            ASSERT_EQ(code == TERRAIN_TURRET, index != 0) << x << "," << y;
            if (index) {
                const turret &u = turrets[index - 1];
                ASSERT_TRUE(u.alive) << x << "," << y;
                ASSERT_EQ(u.x, x * 32 + 16);
                ASSERT_EQ(u.y, y * 32 + 16);
            }
        }
    // In the other direction, each live turret's tile must carry its index + 1, and a build_link
    // of 0 or more must name a live turret.
    for (int i = 0; i < turret_count; i++) {
        const turret &u = turrets[i];
        if (!u.alive)
            continue;
        ASSERT_EQ(getpixel(turret_index_grid, u.x / 32, u.y / 32), i + 1) << "turret " << i;
        ASSERT_GE(u.progress, 0);
        ASSERT_LE(u.progress, 100);
        if (u.build_link >= 0) {
            ASSERT_TRUE(turrets[u.build_link].alive) << "turret " << i << " builds a dead child";
        }
    }
}

TEST(ComputerMatch, TwoComputerTanksPlayTenMinutes)
{
    start_generated_match("randommapsize = 50\nrandom_variety = 6\nbuildabase = 1\n", 7);

    // -2 records a dead slot, so both a death and a later rebuild show up as a change of entry.
    int start_team[MAX_TURRETS];
    for (int i = 0; i < MAX_TURRETS; i++)
        start_team[i] = turrets[i].alive ? turret_team(&turrets[i]) : -2;
    int team[MAX_TURRETS];
    memcpy(team, start_team, sizeof team);
    int captures = 0, destroyed = 0;
    float farthest[2] = {0, 0};

    for (int n = 1; n <= 18000; n++) {
        simulate_tick();
        // turret_count is read each tick, so turrets built during the match are followed too; a
        // change from red to blue is not counted as a capture.
        for (int i = 0; i < turret_count; i++) {
            int now = turrets[i].alive ? turret_team(&turrets[i]) : -2;
            if (team[i] == TEAM_NEUTRAL && (now == TEAM_RED || now == TEAM_BLUE))
                captures++;
            if (team[i] != -2 && now == -2)
                destroyed++;
            team[i] = now;
        }
        for (int p = 0; p < 2; p++)
            farthest[p] = std::max(farthest[p], hypotf(tanks[p].x - tanks[p].spawn_x, tanks[p].y - tanks[p].spawn_y));
        // The helper's ASSERTs only return from the helper, so HasFatalFailure is what ends the
        // test, with the tick noted.
        if (n % 100 == 0) {
            expect_world_consistent();
            if (HasFatalFailure()) {
                ADD_FAILURE() << "at tick " << n;
                return;
            }
        }
    }
    EXPECT_EQ(tanks[0].idle_countdown, 0);
    EXPECT_EQ(tanks[1].idle_countdown, 0);
    // 5 * 32 is five tiles from the spawn point, reached at any tick of the match.
    EXPECT_GT(farthest[0], 5 * 32.0f);
    EXPECT_GT(farthest[1], 5 * 32.0f);
    EXPECT_GT(captures + destroyed, 0) << "no turret changed hands";
    printf("captures %d, turrets destroyed %d, tanks lost %d and %d\n", captures, destroyed,
           tanks[0].tanks_lost, tanks[1].tanks_lost);
    // Reached only when no fatal failure returned early.
    free_test_world();
}

} // namespace
