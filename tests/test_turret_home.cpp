// New turrets never rise on a tank's home tile, where the tank would respawn inside them.
#include <gtest/gtest.h>

#include <cstring>

#include "game/game.h"
#include "main/frame.h"
#include "map/map.h"
#include "support.h"

namespace {

TEST(TurretBuilding, RisingTurretsLeaveTheHomeTilesFree)
{
    use_screen_layout16();
    srand(3);
    map_w = map_h = 9;
    map_w_px = map_h_px = 9 * TILE_SIZE;
    map_grid = create_bitmap_ex(8, map_w, map_h);
    turret_index_grid = create_bitmap_ex(16, map_w, map_h);
    clear_to_color(map_grid, TERRAIN_GREEN);
    clear_to_color(turret_index_grid, 0);
    memset(tanks, 0, sizeof tanks);
    memset(turrets, 0, sizeof turrets);
    memset(views, 0, sizeof views);
    turret_count = 0;
    compute_match_palette();
    random_map = true;
    sound_enabled = false;
    view_w = 320;
    view_h = 456;

    // Both tanks are away from home, in the top corners.
    const int home[2][2] = {{3, 4}, {5, 4}};
    for (int p = 0; p < 2; p++) {
        tanks[p].spawn_x = home[p][0] * 32 + 16;
        tanks[p].spawn_y = home[p][1] * 32 + 16;
        tanks[p].x = p ? 8 * 32 + 16 : 16;
        tanks[p].y = 16;
        tanks[p].strength = 512;
        tanks[p].alive = 255;
        tanks[p].colour = p ? colour_blue : colour_red;
        tanks[p].ground = TERRAIN_GREEN;
        putpixel(map_grid, (int)tanks[p].x / 32, (int)tanks[p].y / 32, p);
    }

    int built = 0;
    for (tick_count = 0; tick_count < 30000; tick_count++) {
        update_turrets();
        built = 0;
        for (int i = 0; i < turret_count; i++)
            built += turrets[i].alive != 0;
        for (int p = 0; p < 2; p++)
            ASSERT_NE(getpixel(map_grid, home[p][0], home[p][1]), TERRAIN_TURRET)
                << "tick " << tick_count;
    }
    EXPECT_GT(built, 20) << "turrets kept rising on the other tiles";

    destroy_bitmap(map_grid);
    destroy_bitmap(turret_index_grid);
    map_grid = turret_index_grid = nullptr;
    random_map = false;
}

} // namespace
