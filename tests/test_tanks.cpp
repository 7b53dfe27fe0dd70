// Tank control and movement on small hand-made maps: keys, throttle, hull, collisions, firing, death.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "draw/draw_local.h"
#include "game/game_local.h"
#include "lighting/lighting_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// A 20 x 16 tile meadow with tank 0 at (100, 112) facing +x and tank 1 far away.
class TankTest : public ::testing::Test {
protected:
    // Tank 0 starts in cell (3, 3) facing east. Tank 1 starts in cell (15, 12) facing west (π),
    // far enough off not to meet it.
    void SetUp() override
    {
        srand(1);
        make_test_world(20, 16, TERRAIN_GREEN);
        place(0, 100, 112, 0);
        place(1, 500, 400, (float)M_PI);
    }

    // Only the respawn test makes light_map. Destroying it and setting it back to null keeps later
    // tests from lighting into a freed bitmap.
    void TearDown() override
    {
        free_test_world();
        if (light_map)
            destroy_bitmap(light_map);
        light_map = nullptr;
    }

    // Tank i at (x, y) facing the angle, as a match sets it up: its first
    // tank update writes its marker.
    static void place(int i, float x, float y, float angle)
    {
        // Puts the tank's ground back into its cell, so the cell holds terrain and not a marker
        // until the first update_tanks. The muzzle sits 20 px along the angle, the barrel's full
        // length.
        tank *t = place_tank(i, x, y);
        putpixel(map_grid, (int)x / TILE_SIZE, (int)y / TILE_SIZE, t->ground);
        t->spawn_x = x;
        t->spawn_y = y;
        t->hull_angle = t->gun_angle = angle;
        t->barrel = 20;
        t->muzzle_x = (int)(x + 20 * cosf(angle));
        t->muzzle_y = (int)(y + 20 * sinf(angle));
        t->headlight = 255;
        t->idle_countdown = 1800;
    }

    // Tanks first, then cameras, then tick_count is incremented. So the first call runs at the
    // starting count, and a shot found after tick() happened at tick_count - 1.
    static void tick(int n = 1)
    {
        for (int i = 0; i < n; i++) {
            update_tanks();
            update_cameras();
            tick_count++;
        }
    }

    static void set_cell(int tx, int ty, int code) { putpixel(map_grid, tx, ty, code); }

    // In these tests code 0 marks tank 0's cell and code 1 marks tank 1's, so counting them finds
    // stray markers.
    static int count_cells(int code)
    {
        int n = 0;
        for (int y = 0; y < map_h; y++)
            for (int x = 0; x < map_w; x++)
                n += getpixel(map_grid, x, y) == code;
        return n;
    }

    // aimed_by 255 is the value before any tank has locked on. turret_count is only raised, never
    // lowered, so earlier slots stay counted.
    static void add_turret(int slot, int tx, int ty, int team, int hp)
    {
        turret *u = &turrets[slot];
        u->x = tx * TILE_SIZE + 16;
        u->y = ty * TILE_SIZE + 16;
        u->alive = 255;
        u->hp = hp;
        u->progress = 100;
        u->reload = 23;
        u->aimed_by = 255;
        turret_set_side(u, team);
        set_cell(tx, ty, TERRAIN_TURRET);
        putpixel(turret_index_grid, tx, ty, slot + 1);
        if (slot >= turret_count)
            turret_count = slot + 1;
    }
};

// The tolerance is 0.0583. From 0.1 to 6.2, going down across zero covers about 0.18, while going
// up covers 6.1, so the answer is -1.
TEST(TurnDirection, TakesTheShortWayAroundTheCircle)
{
    struct {
        float a, b;
        int expected;
    } cases[] = {
        {0.0f, 0.5f, 1},     // plain increase
        {0.5f, 0.0f, -1},    // plain decrease
        {0.0f, 0.05f, 0},    // within tolerance
        {0.1f, 6.2f, -1},    // across zero, downward
        {6.2f, 0.1f, 1},     // across zero, upward
        {-0.1f, 0.1f, 1},    // a negative angle is wrapped first
        {7.0f, 0.5f, -1},    // an angle past a full turn is wrapped first
    };
    for (const auto &c : cases)
        EXPECT_EQ(turn_direction(c.a, c.b, 0.0583f), c.expected) << c.a << " -> " << c.b;
}

// A wall in tile 10 stops the walk at x 320, that tile's left edge. Westward with no wall, the
// 1-px steps stop at the first x below 0, between -1.01 and 0.
TEST_F(TankTest, TraceAimStopsAtTheFirstBlockedTileOrTheMapEdge)
{
    set_cell(10, 3, TERRAIN_WALL);
    float x = 100, y = 112;
    trace_aim(&x, &y, 1, 0);
    EXPECT_FLOAT_EQ(x, 320);
    EXPECT_FLOAT_EQ(y, 112);

    x = 100, y = 112;
    trace_aim(&x, &y, -1, 0);
    EXPECT_LT(x, 0);
    EXPECT_GT(x, -1.01f);
}

// A tile-crossing walk with its right tile edge taken one step too far: the
// kind of slip the comparison below must catch.
void trace_aim_off_by_one(float *px, float *py, float c, float s)
{
    // Same walk as the real one except for x <= right in the inner loop. When a step lands exactly
    // on the next column's left edge, it keeps stepping as if still in the old tile.
    float x = *px, y = *py;
    for (;;) {
        // Leaves before indexing, so the grid is never read outside the map.
        if (x < 0 || y < 0 || (int)x >= map_w_px || (int)y >= map_h_px)
            break;
        int tx = (int)x / TILE_SIZE, ty = (int)y / TILE_SIZE;
        int code = map_grid->line[ty][tx];
        // Codes of 128 or more end the walk, just as impassable ones do.
        if (code >= 128 || !passable[code])
            break;
        float left = (float)(tx * TILE_SIZE), right = left + TILE_SIZE;
        float top = (float)(ty * TILE_SIZE), bottom = top + TILE_SIZE;
        do {
            x += c;
            y += s;
        } while (x >= left && x <= right && y >= top && y < bottom);
    }
    *px = x;
    *py = y;
}

// Walks from random points in random directions over maps with random walls,
// and counts the walks where WALK ends elsewhere than the plain walk, to the bit.
int walks_unlike_the_plain_one(void (*walk)(float *, float *, float, float))
{
    // 20 random maps with about one cell in six walled, and 500 walks on each. Starting points
    // fall on a 1/8-px grid. memcmp compares bits, so even a last-bit or sign-of-zero difference
    // counts as a different end.
    int differ = 0;
    for (int m = 0; m < 20; m++) {
        for (int y = 0; y < map_h; y++)
            for (int x = 0; x < map_w; x++)
                putpixel(map_grid, x, y, rand() % 6 == 0 ? TERRAIN_WALL : TERRAIN_GREEN);
        for (int i = 0; i < 500; i++) {
            float x0 = rand() % (map_w_px * 8) / 8.0f, y0 = rand() % (map_h_px * 8) / 8.0f;
            // Now and then along an axis or a diagonal, or nearly so.
            float a = i % 5 == 0 ? (float)(rand() % 8) * (float)M_PI / 4 : rand() % 62832 / 10000.0f;
            float c = cosf(a), s = sinf(a);
            float fast_x = x0, fast_y = y0, plain_x = x0, plain_y = y0;
            walk(&fast_x, &fast_y, c, s);
            trace_aim_plain(&plain_x, &plain_y, c, s);
            differ += memcmp(&fast_x, &plain_x, sizeof fast_x) != 0 || memcmp(&fast_y, &plain_y, sizeof fast_y) != 0;
        }
    }
    return differ;
}

// Reseeding with 17 gives both runs the same maps, starts and angles. The off-by-one walk must
// differ at least once, which shows the comparison can catch such a slip.
TEST_F(TankTest, TraceAimEndsWhereThePlainWalkEnds)
{
    srand(17);
    EXPECT_EQ(walks_unlike_the_plain_one(trace_aim), 0);
    srand(17);
    EXPECT_GT(walks_unlike_the_plain_one(trace_aim_off_by_one), 0);
}

TEST_F(TankTest, ThrottleFollowsTheKeysAndDecays)
{
    struct {
        bool forward, reverse;
        int ground, start, expected;
    } cases[] = {
        {true, false, TERRAIN_GREEN, 0, 5},
        {true, false, 35, 0, 6},                 // fast ground
        {true, true, TERRAIN_GREEN, 0, -3},      // reverse wins
        {false, true, 37, 0, -3},
        {false, false, TERRAIN_GREEN, 5, 4},     // decays toward 0
        {false, false, TERRAIN_GREEN, -3, -2},
    };
    for (const auto &c : cases) {
        // place resets position and heading for each row, and ground and speed are set after it.
        // Ground 35 raises forward throttle from 5 to 6. Reverse wins over forward. Released keys
        // decay throttle one step toward 0: 5 becomes 4, and -3 becomes -2.
        place(0, 100, 112, 0);
        set_cell(3, 3, c.ground);
        tanks[0].ground = c.ground;
        tanks[0].speed = c.start;
        key[KEY_W] = c.forward;
        key[KEY_S] = c.reverse;
        tick();
        EXPECT_EQ(tanks[0].speed, c.expected) << c.forward << c.reverse << " ground " << c.ground;
    }
}

TEST_F(TankTest, HullFollowsTheGunUnlessHeldAndKeepsTheTankHumanWhileTurning)
{
    // D turns the gun while left Ctrl holds the hull. Ten ticks bring the gun to 0.88, about 0.088
    // a tick, and the hull stays at 0.
    key[KEY_D] = 1;
    key[KEY_LCONTROL] = 1;
    tick(10);
    EXPECT_NEAR(tanks[0].gun_angle, 0.88f, 1e-4);
    EXPECT_EQ(tanks[0].hull_angle, 0.0f);

    key[KEY_D] = 0;
    key[KEY_LCONTROL] = 0;
    int turning = 0;
    for (int i = 0; i < 40; i++) {
        float before = tanks[0].hull_angle;
        tick();
        if (tanks[0].hull_angle != before) {
            EXPECT_NEAR(tanks[0].hull_angle - before, 0.053f, 1e-5);
            EXPECT_EQ(tanks[0].idle_countdown, 1800);
            turning++;
        }
    }
    // Once released, the hull follows at 0.053 a tick: 16 steps give 0.848, within 0.0583 of 0.88.
    // The countdown stays 1800 while the hull turns, then drops once for each of the 24 idle
    // ticks.
    EXPECT_EQ(turning, 16);
    EXPECT_LE(fabsf(tanks[0].gun_angle - tanks[0].hull_angle), 0.0583f);
    // Aligned and untouched, the countdown to the computer driver runs.
    EXPECT_EQ(tanks[0].idle_countdown, 1800 - (40 - 16));
}

TEST_F(TankTest, OnlyRealKeysTakeATankBack)
{
    // Right Ctrl alone still lets tank 1's countdown fall from 5 to 4. Up resets it to 1800 and
    // sets a forward control.
    tanks[1].idle_countdown = 5;
    key[KEY_RCONTROL] = 1;
    tick();
    EXPECT_EQ(tanks[1].idle_countdown, 4);

    key[KEY_UP] = 1;
    tick();
    EXPECT_EQ(tanks[1].idle_countdown, 1800);
    EXPECT_EQ(tanks[1].control, CONTROL_FORWARD);
}

// Under X11 a right Shift or Ctrl also sets the left one: blue's keys must
// act for blue only, never for red (fire bit, idle countdown, hull).
TEST_F(TankTest, RightShiftAndCtrlNeverActForRed)
{
    const struct {
        const char *name;
        int keys[2];
        int red_bits, blue_bits; // fire and hull bits after the tick
        int red_countdown;
    } cases[] = {
        {"left Shift only", {KEY_LSHIFT, 0}, CONTROL_FIRE, 0, 1800},
        {"left and right Shift", {KEY_LSHIFT, KEY_RSHIFT}, 0, CONTROL_FIRE, 999},
        {"right Shift only", {KEY_RSHIFT, 0}, 0, CONTROL_FIRE, 999},
        {"left Ctrl only", {KEY_LCONTROL, 0}, 0, CONTROL_HULL_CLOCKWISE, 999},
        {"left and right Ctrl", {KEY_LCONTROL, KEY_RCONTROL}, CONTROL_HULL_CLOCKWISE, 0, 1800},
        {"right Ctrl only", {KEY_RCONTROL, 0}, CONTROL_HULL_CLOCKWISE, 0, 1800},
    };
    // Only fire and hull-turn bits are compared. Ctrl's holding shows up as the absence of a
    // hull-turn bit on a tank whose gun is turned away.
    const int watched = CONTROL_FIRE | CONTROL_HULL_ANTICLOCKWISE | CONTROL_HULL_CLOCKWISE;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Pressing left and right together counts as blue's key. In the Ctrl rows, the tank whose
        // hull is not held gets HULL_CLOCKWISE. Red's countdown falls from 1000 to 999 unless red
        // fires or turns its hull.
        bool ctrl = c.keys[0] == KEY_LCONTROL || c.keys[0] == KEY_RCONTROL;
        for (int i = 0; i < 2; i++) {
            tanks[i].idle_countdown = 1000;
            tanks[i].hull_angle = tanks[i].gun_angle = 1.0f;
            // The Ctrl rows turn the guns away, so that an unheld hull follows.
            if (ctrl)
                tanks[i].gun_angle = 1.5f;
        }
        // Clears every key before each row, so keys from the last row cannot carry over.
        release_keys();
        for (int k : c.keys)
            if (k)
                key[k] = 1;
        tick();
        EXPECT_EQ(tanks[0].control & watched, c.red_bits);
        EXPECT_EQ(tanks[1].control & watched, c.blue_bits);
        EXPECT_EQ(tanks[0].idle_countdown, c.red_countdown);
    }
    release_keys();
}

TEST_F(TankTest, HeadlightTogglesOnRelease)
{
    // Holding Z for three ticks changes nothing. The light goes off on the release tick, and stays
    // off on the tick after.
    key[KEY_Z] = 1;
    tick(3);
    EXPECT_EQ(tanks[0].headlight, 255);
    key[KEY_Z] = 0;
    tick();
    EXPECT_EQ(tanks[0].headlight, 0);
    tick();
    EXPECT_EQ(tanks[0].headlight, 0);
}

TEST_F(TankTest, SlidesAlongAWallMetDiagonally)
{
    // The wall column in tile 8 starts at x 256. The tank heads south-east at 45°, keeps its
    // centre below 244 (256 - 12), and slides south past y 250.
    for (int ty = 0; ty < map_h; ty++)
        set_cell(8, ty, TERRAIN_WALL);
    place(0, 200, 100, (float)M_PI / 4);
    key[KEY_W] = 1;
    for (int i = 0; i < 60; i++) {
        tick();
        ASSERT_LT(tanks[0].x, 256 - 12) << "tick " << i;
    }
    EXPECT_GT(tanks[0].y, 250);
    // Every wall cell is still there, and exactly one cell holds tank 0's marker: the one under
    // it.
    EXPECT_EQ(count_cells(TERRAIN_WALL), map_h);
    EXPECT_EQ(count_cells(0), 1);
    EXPECT_EQ(getpixel(map_grid, (int)tanks[0].x / 32, (int)tanks[0].y / 32), 0);
}

TEST_F(TankTest, NeverComesNearerThan13PixelsToTheMapEdge)
{
    const float angles[] = {0, (float)M_PI / 2, (float)M_PI, 3 * (float)M_PI / 2, 0.7f, 3.9f};
    for (float a : angles) {
        // Starts at the centre (320, 256) of the 640 x 512 map. 120 ticks are enough to reach the
        // edge in each of the six headings.
        place(0, 320, 256, a);
        key[KEY_W] = 1;
        for (int i = 0; i < 120; i++) {
            tick();
            ASSERT_GE(tanks[0].x, 13) << a;
            ASSERT_LE(tanks[0].x, map_w_px - 13) << a;
            ASSERT_GE(tanks[0].y, 13) << a;
            ASSERT_LE(tanks[0].y, map_h_px - 13) << a;
        }
        // Erases the marker left in the last cell, because place only writes ground into the new
        // cell.
        set_cell((int)tanks[0].x / 32, (int)tanks[0].y / 32, tanks[0].ground);
    }
}

// At full speed a tank (5 px a tick) outruns the camera's 4-px steps; its
// view must still keep it a tile inside, tick after tick.
TEST_F(TankTest, FullSpeedTankStaysInsideItsView)
{
    // Maps 110 tiles long give 3520 px of room. At 5 px a tick, 600 ticks cover up to 3000 px, so
    // more than 2900 means full speed was kept nearly all the way.
    const struct {
        const char *name;
        int map_w, map_h;
        float x, y, angle;
    } cases[] = {
        {"east", 110, 20, 100, 320, 0},
        {"south", 20, 110, 320, 100, (float)M_PI / 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        free_test_world();
        make_test_world(c.map_w, c.map_h, TERRAIN_GREEN);
        place(0, c.x, c.y, c.angle);
        // Parks tank 1 in cell (16, 16), at (528, 528), near the start of both runs.
        place(1, 16 * 32 + 16, 16 * 32 + 16, 0);
        key[KEY_W] = 1;
        for (int i = 0; i < 600; i++) {
            tick();
            const view &v = views[0];
            int x = (int)tanks[0].x, y = (int)tanks[0].y;
            // The tank must stay at least one tile (32 px) inside each edge of its view.
            ASSERT_GE(x - v.cam_x, 32) << "tick " << i;
            ASSERT_GE(v.cam_right - x, 32) << "tick " << i;
            ASSERT_GE(y - v.cam_y, 32) << "tick " << i;
            ASSERT_GE(v.cam_bottom - y, 32) << "tick " << i;
        }
        key[KEY_W] = 0;
        EXPECT_GT(hypotf(tanks[0].x - c.x, tanks[0].y - c.y), 2900) << "drove at full speed";
    }
}

TEST_F(TankTest, FiresEvery28TicksWithRecoilAndAShortBarrel)
{
    // The first shot comes on tick 0 and the next ones 28 ticks apart. Firing shortens the barrel
    // from 20 to 6, pushes vx back to -1.6, and moves the muzzle to 6 px ahead.
    key[KEY_LSHIFT] = 1;
    std::vector<unsigned> shots;
    for (int i = 0; i < 60; i++) {
        int before = count_active(shells);
        tick();
        if (count_active(shells) > before)
            shots.push_back(tick_count - 1);
        if (i == 0) {
            EXPECT_EQ(tanks[0].barrel, 6);
            EXPECT_FLOAT_EQ(tanks[0].vx, -1.6f);
            EXPECT_EQ(tanks[0].muzzle_x, (int)(tanks[0].x + 6));
        }
    }
    EXPECT_EQ(shots, (std::vector<unsigned>{0, 28, 56}));
    // tick() never calls update_shells, so shells stay where they were spawned. The top slot holds
    // the first shot, spawned at 100 + 20 = 120.
    const shell &s = shells[MAX_SHELLS - 1];
    EXPECT_EQ(s.steps_left, 512);
    EXPECT_EQ(s.owner, 0);
    EXPECT_EQ(s.source, -1);
    EXPECT_FLOAT_EQ(s.x, 120);
}

TEST_F(TankTest, AFullShellPoolKeepsTheBarrelLoaded)
{
    // With every slot active, the shot fails: the barrel stays at 20, there is no recoil, and no
    // shell's range changes.
    for (shell &s : shells) {
        s.active = 255;
        s.steps_left = 100;
    }
    key[KEY_LSHIFT] = 1;
    tick(3);
    EXPECT_EQ(tanks[0].barrel, 20);
    EXPECT_EQ(tanks[0].vx, 0.0f);
    for (const shell &s : shells)
        EXPECT_EQ(s.steps_left, 100);

    // Freeing slot 5 lets the held fire key shoot into it on the next tick.
    shells[5].active = 0;
    tick();
    EXPECT_TRUE(shells[5].active);
    EXPECT_EQ(shells[5].steps_left, 512);
    EXPECT_EQ(tanks[0].barrel, 6);
}

TEST_F(TankTest, DamageSmokeStartsAtStrength243OnEvenTicks)
{
    struct {
        int strength;
        unsigned tick;
        int puffs;
    } cases[] = {{243, 0, 1}, {243, 1, 0}, {244, 0, 0}, {512, 0, 0}, {0, 2, 1}};
    // Only strength 243 or less, on an even tick, makes one puff. Its life is (255 - strength) /
    // 2, so 243 gives 6 and 0 gives 127.
    for (const auto &c : cases) {
        memset(smoke_puffs, 0, sizeof smoke_puffs);
        tanks[0].strength = c.strength;
        tick_count = c.tick;
        update_tanks();
        EXPECT_EQ(count_active(smoke_puffs), c.puffs) << c.strength << " at tick " << c.tick;
        if (c.puffs) {
            EXPECT_EQ(smoke_puffs[MAX_SMOKE - 1].life, (255 - c.strength) / 2);
        }
    }
}

TEST_F(TankTest, WadingMakesRingsAndTheCurrentPushes)
{
    // On all-water ground the current moves a still tank without making rings.
    for (int ty = 0; ty < map_h; ty++)
        for (int tx = 0; tx < map_w; tx++)
            set_cell(tx, ty, TERRAIN_WATER);
    place(0, 300, 300, 0);
    update_tanks();
    EXPECT_FALSE(rings[MAX_RINGS - 1].active);           // standing still
    EXPECT_NE(tanks[0].vx, 0.0f);                        // but drifting

    key[KEY_W] = 1;
    // Driving in water makes a ring on tick 16 but not on tick 17.
    tick_count = 16;
    update_tanks();
    EXPECT_TRUE(rings[MAX_RINGS - 1].active);
    EXPECT_EQ(rings[MAX_RINGS - 1].colour, colour_light_blue);
    tick_count = 17;
    rings[MAX_RINGS - 1].active = 0;
    update_tanks();
    EXPECT_FALSE(rings[MAX_RINGS - 1].active);
}

TEST_F(TankTest, LocksOnOnlyToNearHostileTurrets)
{
    struct {
        int team, hp;
        float tank_x;
        bool locks;
    } cases[] = {
        {TEAM_BLUE, 256, 100, true},
        {TEAM_RED, 256, 100, false},       // own side
        {TEAM_NEUTRAL, 129, 100, true},
        {TEAM_NEUTRAL, 128, 100, false},   // weak enough to capture
        {TEAM_BLUE, 256, 20, false},       // 572 px away
    };
    // The turret sits in tile (18, 3), centred at x 592, and the aim stops at the tile's left
    // edge, x 576. From x 20 it is 572 px away, too far to lock. A neutral turret with 128 hp is
    // weak enough to capture, so it is not locked.
    for (const auto &c : cases) {
        memset(turrets, 0, sizeof turrets);
        memset(shells, 0, sizeof shells);
        clear_to_color(map_grid, TERRAIN_GREEN);
        add_turret(3, 18, 3, c.team, c.hp);
        place(0, c.tank_x, 112, 0);
        tick();
        EXPECT_FLOAT_EQ(tanks[0].aim_x, 576) << c.team << " " << c.hp;
        EXPECT_EQ(turrets[3].aimed_by, 0);
        EXPECT_EQ(tanks[0].auto_fire != 0, c.locks) << c.team << " " << c.hp << " " << c.tank_x;
        // A lock fires on the next tick without the fire key.
        tick();
        EXPECT_EQ(count_active(shells), c.locks ? 1 : 0);
    }
}

TEST_F(TankTest, DestroyedTankRespawnsAtHomeInTheSameTickFacingTheOther)
{
    // A grey light map shows whether the flash is applied at once or later.
    lighting_enabled = true;
    light_map = create_bitmap_ex(24, map_w, map_h);
    clear_to_color(light_map, makecol24(128, 128, 128));
    // Tank 1 is straight below tank 0's home (100, 112), so the respawned tank faces +y, π/2.
    place(1, 100, 400, (float)M_PI);
    tanks[0].x = 300;
    tanks[0].y = 300;
    tanks[0].strength = -1;
    tanks[0].barrel = 8;
    tanks[0].speed = 5;
    tanks[0].hull_angle = 2;

    update_tanks();

    const tank &t = tanks[0];
    EXPECT_FLOAT_EQ(t.x, 100);
    EXPECT_FLOAT_EQ(t.y, 112);
    EXPECT_EQ(t.alive, 255);
    EXPECT_EQ(t.strength, 512);
    EXPECT_EQ(t.barrel, 20);
    EXPECT_EQ(t.speed, 0);
    EXPECT_EQ(t.tanks_lost, 1);
    EXPECT_EQ(t.vx, 0.0f);
    EXPECT_NEAR(t.hull_angle, M_PI / 2, 1e-5);
    EXPECT_EQ(t.gun_angle, t.hull_angle);
    EXPECT_EQ(t.ground, TERRAIN_GREEN);
    // The old cell has its terrain back (burnt if a fire started there).
    int old_cell = getpixel(map_grid, 300 / 32, 300 / 32);
    EXPECT_TRUE(old_cell == TERRAIN_GREEN || old_cell == TERRAIN_GREEN_BURNT) << old_cell;
    EXPECT_EQ(getpixel(map_grid, 100 / 32, 112 / 32), 0);
    EXPECT_EQ(count_cells(0), 1);
    // The flash is a request the light pass carries out (an even tick: no pass after it).
    EXPECT_TRUE(light_flash_requested);
    EXPECT_EQ(getpixel(light_map, 5, 5), makecol24(128, 128, 128));
    // The light pass only acts on even ticks. Running it at tick 2 carries out the flash and
    // clears the request.
    tick_count = 2;
    update_lighting();
    EXPECT_FALSE(light_flash_requested);
    EXPECT_EQ(getpixel(light_map, 5, 5), makecol24(255, 255, 255));

    // Both explosions from the wreck are credited to tank 0.
    int booms = 0;
    for (const explosion &e : explosions) {
        if (e.active) {
            booms++;
            EXPECT_EQ(e.owner, 0);
        }
    }
    EXPECT_EQ(booms, 2);
    EXPECT_EQ(count_active(smoke_puffs), 16 + 1);   // the wreck's smoke and this tick's damage smoke
}

TEST_F(TankTest, RespawningOntoTheOtherTankKeepsTheMapClean)
{
    // (110, 100) lies in cell (3, 3), tank 0's home, so tank 0 respawns into a cell that already
    // holds marker 1.
    place(1, 110, 100, 0);           // standing in tank 0's home cell
    update_tanks();                  // both markers written
    tanks[0].x = 300;
    tanks[0].y = 300;
    tanks[0].strength = -1;
    // Rewrites marker 1 over the cell in case the kill cleared it. The respawned tank must record
    // meadow as its ground, not the marker.
    putpixel(map_grid, 3, 3, 1);
    update_tanks();
    EXPECT_EQ(tanks[0].ground, TERRAIN_GREEN);

    // Up drives blue off for 20 ticks. Afterwards each marker appears exactly once, and the home
    // cell holds red's 0.
    key[KEY_UP] = 1;                 // tank 1 drives off, tank 0 stays
    tick(20);
    EXPECT_EQ(count_cells(0), 1);
    EXPECT_EQ(count_cells(1), 1);
    EXPECT_EQ(getpixel(map_grid, 3, 3), 0);
    EXPECT_EQ(tanks[0].ground, TERRAIN_GREEN);
    EXPECT_EQ(tanks[1].ground, TERRAIN_GREEN);
}

} // namespace
