// New turrets never rise on a tank's home tile, where the tank would respawn inside them.
#include <gtest/gtest.h>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

TEST(TurretBuilding, RisingTurretsLeaveTheHomeTilesFree)
{
    srand(3);
    make_test_world(9, 9, TERRAIN_GREEN);
    set_generated_map(true);

    // Both tanks are away from home, in the top corners.
    const int home[2][2] = {{3, 4}, {5, 4}};
    for (int p = 0; p < 2; p++) {
        tank *t = place_tank(p, p ? 8 * 32 + 16 : 16, 16);
        t->spawn_x = home[p][0] * 32 + 16;
        t->spawn_y = home[p][1] * 32 + 16;
    }

    int built = 0;
    for (tick_count = 0; tick_count < 30000; tick_count++) {
        update_turrets();
        for (int p = 0; p < 2; p++)
            ASSERT_NE(getpixel(map_grid, home[p][0], home[p][1]), TERRAIN_TURRET)
                << "tick " << tick_count;
    }
    for (int i = 0; i < turret_count; i++)
        built += turrets[i].alive != 0;
    EXPECT_GT(built, 20) << "turrets kept rising on the other tiles";
    free_test_world();
}

} // namespace
