// Base building switched off in the configuration: no turret ever starts a child.
#include <gtest/gtest.h>

#include <cstring>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// Runs with the base-building switch off and checks that neither turret ever starts a child.
TEST(BaseBuildingOff, NoChildIsEverStarted)
{
    const char config[] = "buildabase = 0\n";
    load_config_text(config);
    // Copies the parsed setting into the global switch. The last step sets it back to true, so
    // tests that run after this one see base building on again.
    set_base_building(match_from_settings(0).base_building);
    // A fixed seed makes the turret updates repeat exactly on every run.
    srand(1);
    make_test_world(12, 12, TERRAIN_GREEN);
    // Tanks sit at the centres of the first and last cells of the 12x12 world, with 32 px per
    // cell, so 11 * 32 + 16 = 368.
    place_tank(0, 16, 16);
    place_tank(1, 11 * 32 + 16, 11 * 32 + 16);
    int red = put_turret(3, 3, TEAM_RED);
    int blue = put_turret(8, 8, TEAM_BLUE);
    // Calls the turret update for 19999 ticks, advancing the global tick counter that it reads.
    for (tick_count = 1; tick_count < 20000; tick_count++)
        update_turrets();
    // The turret count is still two, and each build_link is negative, which the test takes to mean
    // that no child was started.
    EXPECT_EQ(turret_count, 2);
    EXPECT_LT(turrets[red].build_link, 0);
    EXPECT_LT(turrets[blue].build_link, 0);
    free_test_world();
    set_base_building(true);
}

} // namespace
