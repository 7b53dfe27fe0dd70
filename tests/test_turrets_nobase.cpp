// Base building switched off in the configuration: no turret ever starts a child.
#include <gtest/gtest.h>

#include <cstring>

#include "game/game.h"
#include "main/frame.h"
#include "map/map.h"
#include "support.h"

namespace {

// The setting is read on the first update of the run, so this program sets it
// before anything else runs.
TEST(BaseBuildingOff, NoChildIsEverStarted)
{
    use_screen_layout16();
    const char config[] = "buildabase = 0\n";
    set_config_data(config, (int)strlen(config));
    srand(1);
    map_w = map_h = 12;
    map_w_px = map_h_px = 12 * TILE_SIZE;
    map_grid = create_bitmap_ex(8, map_w, map_h);
    turret_index_grid = create_bitmap_ex(16, map_w, map_h);
    clear_to_color(map_grid, TERRAIN_GREEN);
    clear_to_color(turret_index_grid, 0);
    compute_match_palette();
    random_map = false;
    for (int i = 0; i < 2; i++) {
        tanks[i].x = tanks[i].y = i * (11 * 32) + 16.0f;
        tanks[i].alive = 255;
        tanks[i].strength = 512;
        tanks[i].ground = TERRAIN_GREEN;
        putpixel(map_grid, i * 11, i * 11, i);
    }
    int red = build_turret(3, 3, TEAM_RED);
    int blue = build_turret(8, 8, TEAM_BLUE);
    for (int i : {red, blue}) {
        turrets[i].hp = 256;
        turrets[i].progress = 100;
    }
    for (tick_count = 1; tick_count < 20000; tick_count++)
        update_turrets();
    EXPECT_EQ(turret_count, 2);
    EXPECT_LT(turrets[red].build_link, 0);
    EXPECT_LT(turrets[blue].build_link, 0);
}

} // namespace
