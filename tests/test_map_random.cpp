// Random map generator: invariants over many seeds, variety, size limits, tank placement, turret owners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/game_local.h"
#include "main/main_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// Loads a two-line config; generate_random_map reads both keys back through match_from_settings,
// so call this before generating.
void configure(int size, int variety)
{
    load_config_text("randommapsize = " + std::to_string(size) + "\nrandom_variety = " +
                     std::to_string(variety) + "\n");
}

// A map of the configured size and variety, as a match on a generated map builds it.
void generate_random_map()
{
    // Only map_size and variety of this set-up reach the generator. The tests seed rand with srand
    // just before, and SameSeedSameMap relies on the map following that seed.
    match_setup s = match_from_settings(1);
    generate_map_of(s.map_size, s.variety);
}

int tile_of(float coordinate) { return (int)coordinate / 32; }

bool ground_code(int c)
{
    // In the decoding used by VarietyAndSizeLimits, code 2 gives v = 0, code 6 gives 40, code 10
    // gives 80, and 26..104 give v = code - 25, which is 1..79. Code 65 would give v = 40 a second
    // time, so it is excluded, and each v in 0..80 has exactly one code.
    return c == 2 || c == 6 || c == 10 || (c >= 26 && c <= 104 && c != 65);
}

// Everything a generated map promises, checked on one map and its things
// spawned.
void check_generated_map(int n, const char *what)
{
    // Labels every failure below with the caller's size, variety and seed.
    SCOPED_TRACE(what);
    // Turns the grid into tanks and turrets. Everything below reads tanks[], turrets[] and
    // turret_count, so this must run first.
    spawn_map_things();
    // An ASSERT here only leaves this helper; the caller must check HasFatalFailure to stop.
    ASSERT_EQ(map_w, n);
    ASSERT_EQ(map_h, n);
    ASSERT_EQ(map_w_px, 32 * n);
    // The eight corner guards alone make the lower bound of 8.
    ASSERT_GE(turret_count, 8);
    ASSERT_LE(turret_count, 256);

    int tx[2], ty[2];
    for (int i = 0; i < 2; i++) {
        tx[i] = tile_of(tanks[i].x);
        ty[i] = tile_of(tanks[i].y);
        // A tank stands on the centre of its tile: tile * 32 + 16.
        EXPECT_EQ(tanks[i].x, tx[i] * 32 + 16);
        EXPECT_EQ(tanks[i].y, ty[i] * 32 + 16);
        int c = getpixel(map_grid, tx[i], ty[i]);
        // c >= 0 is tested before passable[c], so a -1 read from off the map is never used as an
        // index.
        EXPECT_TRUE(c >= 0 && passable[c]) << "tank " << i << " starts on code " << c;
        // The start square stays dry, and walls keep away from it.
        for (int y = ty[i] - 2; y <= ty[i] + 2; y++) {
            for (int x = tx[i] - 2; x <= tx[i] + 2; x++) {
                // A negative read means the 5 x 5 square reaches past the map edge, so the square
                // must fit inside the map. Code 10 decodes to v = 80, with all four digits 2
                // (water), so it is the all-water ground.
                int s = getpixel(map_grid, x, y);
                EXPECT_TRUE(s != 10 && s != 11 && s >= 0) << "code " << s << " in start square of tank " << i;
            }
        }
    }
    // Two 5 x 5 squares share a cell when their centres are within 4 tiles on both axes, so the
    // centres must differ by 5 or more on at least one axis.
    EXPECT_FALSE(abs(tx[0] - tx[1]) <= 4 && abs(ty[0] - ty[1]) <= 4) << "start squares touch";

    // Guards: slots 0-3 the red tank's, 4-7 the blue tank's, at the corners.
    const int corner[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    for (int slot = 0; slot < 8; slot++) {
        int i = slot / 4;
        // slot / 4 picks the tank and slot % 4 picks the corner offset. For example, slot 5 is
        // tank 1 at (-2, +2).
        EXPECT_EQ(turrets[slot].x, (tx[i] + corner[slot % 4][0]) * 32 + 16) << "guard " << slot;
        EXPECT_EQ(turrets[slot].y, (ty[i] + corner[slot % 4][1]) * 32 + 16) << "guard " << slot;
        EXPECT_EQ(turret_team(&turrets[slot]), i == 0 ? TEAM_RED : TEAM_BLUE);
    }

    // Scattered turrets: owned by distance, none in the band 512 < d <= 725.
    for (int slot = 0; slot < turret_count; slot++) {
        const turret &t = turrets[slot];
        ASSERT_EQ(t.alive, 255);
        // The turret's cell holds code 12, and the index grid holds slot + 1, so 0 stays free to
        // mean "no turret".
        EXPECT_EQ(getpixel(map_grid, t.x / 32, t.y / 32), 12);
        EXPECT_EQ(getpixel(turret_index_grid, t.x / 32, t.y / 32), slot + 1) << "slot " << slot;
        if (slot < 8)
            continue;
        // Distances in pixels, truncated to int before the band test.
        int b = (int)hypot(t.x - tanks[0].x, t.y - tanks[0].y);
        int e = (int)hypot(t.x - tanks[1].x, t.y - tanks[1].y);
        int team = turret_team(&t);
        // The same rule that TurretOwnerByDistance checks case by case. A near owner may have the
        // other tank near too, but not inside the band.
        if (team == TEAM_NEUTRAL)
            EXPECT_TRUE(b > 725 && e > 725) << b << " " << e;
        else if (team == TEAM_RED)
            EXPECT_TRUE(b <= 512 && (e <= 512 || e > 725)) << b << " " << e;
        else
            EXPECT_TRUE(e <= 512 && (b <= 512 || b > 725)) << b << " " << e;
    }
    for (int slot = turret_count; slot < MAX_TURRETS; slot++)
        EXPECT_EQ(turrets[slot].alive, 0);

    // Every cell: a ground code, a wall, an obstacle or a turret, and the
    // turret grid agrees with the map everywhere.
    int turret_cells = 0;
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            int c = getpixel(map_grid, x, y);
            ASSERT_TRUE(ground_code(c) || c == 11 || c == 12 || c == 14) << "code " << c;
            int index = getpixel(turret_index_grid, x, y);
            // Together with the index check above, this means turret cells and nonzero index cells
            // are exactly the same set.
            ASSERT_EQ(c == 12, index != 0) << "at " << x << "," << y;
            turret_cells += c == 12;
        }
    }
    // The index grid holds a distinct slot + 1 per turret, so equal counts mean no two turrets
    // share a cell and there is no stray code 12.
    EXPECT_EQ(turret_cells, turret_count);
}

TEST(RandomMap, InvariantsHoldOnManySeeds)
{
    const struct {
        int size, variety, seeds;
    } runs[] = {{50, 6, 25}, {10, 6, 20}, {24, 3, 20}, {80, 5, 4}};
    // Summed over every map, so only one map in all the runs needs a wall.
    int walls_seen = 0;
    for (const auto &r : runs) {
        configure(r.size, r.variety);
        for (int seed = 1; seed <= r.seeds; seed++) {
            srand(seed);
            generate_random_map();
            char what[64];
            snprintf(what, sizeof what, "size %d variety %d seed %d", r.size, r.variety, seed);
            check_generated_map(r.size, what);
            // Fatal failures inside check_generated_map only end that helper, so the test stops
            // here instead of piling up errors.
            if (HasFatalFailure())
                return;
            for (int y = 0; y < map_h; y++)
                for (int x = 0; x < map_w; x++)
                    walls_seen += getpixel(map_grid, x, y) == 11;
        }
    }
    EXPECT_GT(walls_seen, 0);
}

TEST(RandomMap, SameSeedSameMap)
{
    configure(40, 6);
    srand(99);
    generate_random_map();
    spawn_map_things();
    std::vector<int> first;
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++)
            first.push_back(getpixel(map_grid, x, y));
    int first_count = turret_count;
    // Tank 1's x stands in for the placement; grid and turret count are compared as well.
    float first_x = tanks[1].x;

    srand(99);
    generate_random_map();
    spawn_map_things();
    std::vector<int> second;
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++)
            second.push_back(getpixel(map_grid, x, y));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first_count, turret_count);
    EXPECT_EQ(first_x, tanks[1].x);
}

// The variety decides which base terrains appear; values outside 0..31
// are brought into range (no undefined shift), sizes below 10 raised to 10.
TEST(RandomMap, VarietyAndSizeLimits)
{
    const struct {
        int size, variety, expected_size;
        bool uniform_green, water_allowed;
    } cases[] = {
        {30, 0, 30, true, false},  {30, -3, 30, true, false}, {30, 1, 30, true, false},
        {30, 2, 30, false, false}, {30, 40, 30, true, false}, {30, 4, 30, false, true},
        {9, 6, 10, false, true},   {1, 6, 10, false, true},   {0, 6, 10, false, true},
        {-20, 6, 10, false, true},
    };
    for (const auto &c : cases) {
        configure(c.size, c.variety);
        for (int seed = 1; seed <= 5; seed++) {
            srand(seed);
            generate_random_map();
            char what[64];
            snprintf(what, sizeof what, "size %d variety %d seed %d", c.size, c.variety, seed);
            check_generated_map(c.expected_size, what);
            for (int y = 0; y < map_h; y++) {
                for (int x = 0; x < map_w; x++) {
                    int code = getpixel(map_grid, x, y);
                    // The ground under walls, turrets and obstacles is not inspected.
                    if (code == 11 || code == 12 || code == 14)
                        continue;
                    if (c.uniform_green) {
                        ASSERT_EQ(code, 2) << what;
                    }
                    // v is read as four base-3 digits, with 2 meaning water. For example, code 44
                    // gives v = 19 = 0*27 + 2*9 + 0*3 + 1; its nines digit is 2, so it counts as
                    // water.
                    int v = code == 2 ? 0 : code == 6 ? 40 : code == 10 ? 80 : code - 25;
                    bool has_water = v / 27 == 2 || v / 9 % 3 == 2 || v / 3 % 3 == 2 || v % 3 == 2;
                    if (!c.water_allowed) {
                        ASSERT_FALSE(has_water) << what << " code " << code;
                    }
                }
            }
        }
    }
}

// Hand-made terrains for the tank stage alone.
class TankPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 30 x 30 map of water with a fixed seed, so each placement test sees the same draws.
        create_map_grid(30, 30);
        clear_to_color(map_grid, TERRAIN_WATER);
        srand(3);
    }
    static void dry_square(int x0, int y0)
    {
        // rectfill is inclusive, so this paints a 5 x 5 square at x0..x0+4, y0..y0+4.
        rectfill(map_grid, x0, y0, x0 + 4, y0 + 4, TERRAIN_GREEN);
    }
};

TEST_F(TankPlacement, AllWaterGivesUpInsteadOfHanging)
{
    // A return of 0 means no placement was found; the call must come back rather than keep
    // searching.
    EXPECT_EQ(place_random_tanks(), 0);
}

TEST_F(TankPlacement, OneDrySquareIsNotEnoughForTwoTanks)
{
    dry_square(12, 12);
    // A single dry square cannot hold two tanks, so placement must fail.
    EXPECT_EQ(place_random_tanks(), 0);
}

TEST_F(TankPlacement, TwoDrySquaresGetOneTankEach)
{
    dry_square(0, 0);
    dry_square(25, 25);
    // A wall or a single water cell spoils a square.
    dry_square(0, 25);
    // (2, 27) is the centre of the square at (0, 25), and (29, 4) is a corner cell of the one at
    // (25, 0); either spoils its square.
    putpixel(map_grid, 2, 27, TERRAIN_WALL);
    dry_square(25, 0);
    putpixel(map_grid, 29, 4, TERRAIN_WATER);
    // Only the squares at (0, 0) and (25, 25) remain, so their centres (2, 2) and (27, 27) are the
    // only possible starts. A return of 1 means placed.
    ASSERT_EQ(place_random_tanks(), 1);
    spawn_map_things();
    // 2*32 + 16 = 80 and 27*32 + 16 = 880, in pixels.
    float centre_a = 2 * 32 + 16, centre_b = 27 * 32 + 16;
    EXPECT_TRUE((tanks[0].x == centre_a && tanks[1].x == centre_b) ||
                (tanks[0].x == centre_b && tanks[1].x == centre_a));
    // Both surviving squares lie on the diagonal, so each tank's x equals its y.
    EXPECT_EQ(tanks[0].x, tanks[0].y);
    EXPECT_EQ(tanks[1].x, tanks[1].y);
}

TEST(RandomMap, TurretOwnerByDistance)
{
    const struct {
        int b, e, kind;
    } cases[] = {
        {800, 800, THING_TURRET_NEUTRAL}, {726, 726, THING_TURRET_NEUTRAL}, {800, 100, THING_TURRET_BLUE},
        {100, 800, THING_TURRET_RED},     {600, 100, -1},                   {100, 725, -1},
        {513, 2000, -1},                  {100, 726, THING_TURRET_RED},     {0, 512, THING_TURRET_RED},
        {512, 0, THING_TURRET_BLUE},      {512, 512, THING_TURRET_BLUE}, // empty draw range: no division by zero
    };
    // A fixed seed makes the random draws for the both-near cases repeatable.
    srand(11);
    for (const auto &c : cases)
        EXPECT_EQ(turret_kind_by_distance(c.b, c.e), c.kind) << c.b << ", " << c.e;

    // Both near: the nearer tank wins more often, in proportion.
    int red = 0;
    // 1024 - 100 - 400 = 524, and 512 - 100 = 412. Over 4000 draws, a tolerance of 0.03 allows for
    // sampling noise.
    for (int i = 0; i < 4000; i++)
        red += turret_kind_by_distance(100, 400) == THING_TURRET_RED;
    // P(red) = (512 - 100) / (1024 - 500) = 412 / 524
    EXPECT_NEAR(red / 4000.0, 412.0 / 524.0, 0.03);
}

} // namespace
