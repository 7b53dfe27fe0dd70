// Two tanks never end a move in one cell, even when one drives in front of the other's probe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/game.h"
#include "main/frame.h"
#include "map/map.h"
#include "support.h"

namespace {

void stand(int i, float x, float y, float angle, float vx, float vy)
{
    tank *t = &tanks[i];
    t->x = t->spawn_x = x;
    t->y = t->spawn_y = y;
    t->vx = vx;
    t->vy = vy;
    t->hull_angle = t->gun_angle = angle;
    t->strength = 512;
    t->barrel = 20;
    t->alive = 255;
    t->idle_countdown = 1800;
    t->ground = TERRAIN_GREEN;
    putpixel(map_grid, (int)x / TILE_SIZE, (int)y / TILE_SIZE, i);
}

int cell_of(const tank &t) { return (int)t.y / TILE_SIZE * 1000 + (int)t.x / TILE_SIZE; }

void make_meadow()
{
    use_screen_layout16();
    srand(1);
    map_w = 12;
    map_h = 10;
    map_w_px = map_w * TILE_SIZE;
    map_h_px = map_h * TILE_SIZE;
    map_grid = create_bitmap_ex(8, map_w, map_h);
    turret_index_grid = create_bitmap_ex(16, map_w, map_h);
    clear_to_color(map_grid, TERRAIN_GREEN);
    clear_to_color(turret_index_grid, 0);
    memset(tanks, 0, sizeof tanks);
    memset(views, 0, sizeof views);
    view_w = 320;
    view_h = 456;
    sound_enabled = false;
    lighting_enabled = false;
    tick_count = 0;
    compute_match_palette();
}

void free_meadow()
{
    destroy_bitmap(map_grid);
    destroy_bitmap(turret_index_grid);
    map_grid = turret_index_grid = nullptr;
}

int marker_under(const tank &t) { return getpixel(map_grid, (int)t.x / 32, (int)t.y / 32); }

TEST(TankCollision, ProbeDeepInTheOtherTanksNewCellDoesNotPullTheTankThrough)
{
    make_meadow();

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
    EXPECT_EQ(getpixel(map_grid, (int)tanks[0].x / 32, (int)tanks[0].y / 32), 0);
    EXPECT_EQ(getpixel(map_grid, (int)tanks[1].x / 32, (int)tanks[1].y / 32), 1);
    EXPECT_LT(tanks[1].y, 139.4f) << "the blue tank still moves along the free axis";
    free_meadow();
}

TEST(TankCollision, TankDrivingOffASharedHomeCellLeavesTheRespawnedTankMarked)
{
    make_meadow();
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
    free_meadow();
}

} // namespace
