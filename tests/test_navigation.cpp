// Navigation: the distance flood and its turret list, the list's quicksort, rays and line of sight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "game/game_local.h"
#include "map/map_local.h"
#include "support.h"

namespace {

// Map legend: '.' green ground, ':' code 18, '~' water, 'b' blend cell 9,
// '#' wall, 'o' tank 0's marker, 'R' 'B' 'G' red, blue and neutral turrets.
void make_map(const std::vector<std::string> &rows)
{
    // Replaces any earlier world with one sized from rows. rows must not be empty, and every row
    // must be at least as long as the first.
    free_test_world();
    make_test_world((int)rows[0].size(), (int)rows.size(), TERRAIN_GREEN);
    for (int y = 0; y < map_h; y++) {
        for (int x = 0; x < map_w; x++) {
            // Any character not in the legend, '.' included, becomes green ground.
            int code = TERRAIN_GREEN;
            switch (rows[y][x]) {
            case ':': code = 18; break;
            case '~': code = TERRAIN_WATER; break;
            case 'b': code = TERRAIN_BLEND_BLUE; break;
            case '#': code = TERRAIN_WALL; break;
            case 'o': code = TERRAIN_TANK0; break;
            case 'R': case 'B': case 'G': {
                // Once the turret array is full, further turret letters become walls, so the index
                // grid never names a slot past MAX_TURRETS.
                if (turret_count >= MAX_TURRETS) {
                    code = TERRAIN_WALL;
                    break;
                }
                turret &t = turrets[turret_count];
                // Resets every field before the ones set below.
                t = turret();
                t.x = x * 32 + 16;
                t.y = y * 32 + 16;
                turret_set_side(&t, rows[y][x] == 'R' ? TEAM_RED : rows[y][x] == 'B' ? TEAM_BLUE : TEAM_NEUTRAL);
                t.alive = 255;
                t.hp = 256;
                t.progress = 100;
                // Pre-increment gives the first turret index 1, leaving 0 on the index grid to
                // mean "no turret".
                putpixel(turret_index_grid, x, y, ++turret_count);
                code = TERRAIN_TURRET;
                break;
            }
            }
            putpixel(map_grid, x, y, code);
        }
    }
}

// The budget the flood left on a tile, or 0 where it never arrived.
int dist(BITMAP *map, int x, int y) { return getpixel(map, x, y); }

struct DistanceMap : ::testing::Test {
    BITMAP *map = nullptr;
    // set_collect state persists between builds, so each test starts and ends with collection off.
    void SetUp() override { set_collect(0, 0, COLLECT_EQUAL); }
    void TearDown() override
    {
        set_collect(0, 0, COLLECT_EQUAL);
        if (map)
            destroy_bitmap(map);
    }
    void build_for(const std::vector<std::string> &rows)
    {
        make_map(rows);
        // An 8-bit bitmap the size of the map, for build_distance_map to fill. A test that builds
        // twice destroys it and nulls it first.
        map = create_bitmap_ex(8, map_w, map_h);
    }
};

TEST_F(DistanceMap, EnclosedOriginLeavesEverythingZero)
{
    build_for({"......",
               ".###..",
               ".#o#G.",
               ".###..",
               "......"});
    // Filling with 77 first shows the build itself writes 0 over every tile it does not reach, the
    // origin included.
    clear_to_color(map, 77);
    black_list_entry list[BLACK_LIST_SIZE];
    set_collect(1, TEAM_RED, COLLECT_DIFFERS);
    // The neutral turret lies outside the walls, so even with collection on, none is listed.
    EXPECT_EQ(build_distance_map(map, 2, 2, list, BLACK_LIST_SIZE), 0);
    for (int y = 0; y < map_h; y++)
        for (int x = 0; x < map_w; x++)
            EXPECT_EQ(dist(map, x, y), 0) << x << "," << y;
}

// A one-tile corridor of a single terrain shows the entry cost of that terrain.
TEST_F(DistanceMap, EntryCostsByTerrain)
{
    struct Case {
        char terrain;
        int cost;
    } cases[] = {{'.', 3}, {':', 2}, {'~', 9}, {'b', 9}};
    for (const Case &c : cases) {
        std::string corridor = "o" + std::string(12, c.terrain);
        build_for({std::string(13, '#'), corridor, std::string(13, '#')});
        build_distance_map(map, 0, 1, nullptr, 0);
        for (int x = 1; x < 13; x++) {
            // The origin's neighbour gets the full 254, and each later tile loses the cost of the
            // one before. For example, green at x = 12 holds 254 - 33 = 221.
            int expected = std::max(0, 254 - (x - 1) * c.cost);
            EXPECT_EQ(dist(map, x, 1), expected) << "terrain " << c.terrain << " x " << x;
        }
        EXPECT_EQ(dist(map, 0, 1), 0) << "the origin is never written";
        destroy_bitmap(map);
        map = nullptr;
    }
}

TEST_F(DistanceMap, BudgetRunsOutAfterEightyFiveOpenTiles)
{
    // A single row of open green ground east of the origin.
    build_for({"o" + std::string(99, '.')});
    build_distance_map(map, 0, 0, nullptr, 0);
    // Tile x holds 254 - 3(x - 1), so tile 85 holds 254 - 252 = 2. Tile 86 would hold -1, so it is
    // never reached and stays 0.
    EXPECT_EQ(dist(map, 85, 0), 2);
    EXPECT_EQ(dist(map, 86, 0), 0);
}

// An independent reference: the highest budget that reaches each tile is 254
// minus the cheapest sum of entry costs along a path, found by Dijkstra; a
// turret is listed with cost 2 + that sum at its tile.
struct Reference {
    // Values are indexed y * map_w + x; turret_cost maps turret slot to its lowest cost.
    std::vector<int> value;
    std::map<int, int> turret_cost;
};

// The cost is charged for leaving a tile, and matches the costs EntryCostsByTerrain shows.
int cost_of(int code) { return code == 18 ? 2 : (code == 9 || code == 10) ? 9 : 3; }

Reference reference_flood(int ox, int oy, int team, int mode)
{
    Reference r;
    // 1 << 30 stands for "not yet reached".
    std::vector<int> best(map_w * map_h, 1 << 30);
    r.value.assign(map_w * map_h, 0);
    typedef std::pair<int, int> item;
    std::priority_queue<item, std::vector<item>, std::greater<item>> queue;
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    auto reach = [&](int x, int y, int spent) {
        // Off-map tiles, and any spend that leaves no budget, end the path here.
        if (x < 0 || y < 0 || x >= map_w || y >= map_h || 254 - spent <= 0)
            return;
        int code = getpixel(map_grid, x, y);
        // Impassable tiles stop the path. A turret tile is recorded, if its team passes the mode
        // filter, but never expanded.
        if (!passable[code]) {
            if (code != TERRAIN_TURRET)
                return;
            int i = getpixel(turret_index_grid, x, y) - 1;
            bool same = turret_team(&turrets[i]) == team;
            // COLLECT_DIFFERS skips turrets of the reference team; COLLECT_EQUAL skips all others.
            if (mode == COLLECT_DIFFERS ? same : !same)
                return;
            // 2 + spent equals 256 minus the budget on arrival, the cost the real list is expected
            // to hold.
            int q = 2 + spent;
            if (!r.turret_cost.count(i) || q < r.turret_cost[i])
                r.turret_cost[i] = q;
            return;
        }
        // Standard Dijkstra relaxation: a tile is queued again only when a cheaper spend reaches
        // it.
        if (spent < best[y * map_w + x]) {
            best[y * map_w + x] = spent;
            queue.push({spent, y * map_w + x});
        }
    };
    for (int k = 0; k < 4; k++)
        reach(ox + dx[k], oy + dy[k], 0);
    while (!queue.empty()) {
        item top = queue.top();
        queue.pop();
        int x = top.second % map_w, y = top.second / map_w;
        // Skips stale queue entries superseded by a cheaper spend.
        if (top.first != best[top.second])
            continue;
        r.value[top.second] = 254 - top.first;
        // Moving on from this tile costs this tile's own entry cost.
        int next = top.first + cost_of(getpixel(map_grid, x, y));
        for (int k = 0; k < 4; k++)
            reach(x + dx[k], y + dy[k], next);
    }
    return r;
}

std::vector<std::string> random_rows(int w, int h, unsigned seed)
{
    srand(seed);
    // Fifteen usable characters. Only draws of 60..99 reach this table, through r % 15; for
    // example, 72 % 15 = 12 picks 'R'.
    const char terrain[] = "......::~b##RBG";
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (auto &row : rows)
        for (char &c : row) {
            int r = rand() % 100;
            c = r < 60 ? '.' : terrain[r % (sizeof terrain - 1)];
        }
    rows[h / 2][w / 2] = 'o';
    return rows;
}

// Re-flooding must leave every tile with the highest budget that reached it,
// whatever order the flood visited the tiles in; the turret list must name
// every reachable turret of the wanted colours at its cheapest cost.
TEST_F(DistanceMap, MatchesTheHighestBudgetOverAllPaths)
{
    struct Case {
        int w, h;
        unsigned seed;
        int mode;
    } cases[] = {{30, 20, 1, COLLECT_DIFFERS}, {45, 45, 2, COLLECT_EQUAL}, {64, 50, 3, COLLECT_DIFFERS},
                 {120, 120, 4, COLLECT_DIFFERS}};
    for (const Case &c : cases) {
        build_for(random_rows(c.w, c.h, c.seed));
        // Room for every turret, so no entry is ever dropped and the list can be compared as a
        // set.
        black_list_entry list[MAX_TURRETS];
        set_collect(1, TEAM_RED, c.mode);
        int n = build_distance_map(map, c.w / 2, c.h / 2, list, MAX_TURRETS);
        set_collect(0, 0, COLLECT_EQUAL);
        Reference r = reference_flood(c.w / 2, c.h / 2, TEAM_RED, c.mode);

        int wrong = 0;
        for (int y = 0; y < map_h; y++)
            for (int x = 0; x < map_w; x++)
                if (dist(map, x, y) != r.value[y * map_w + x] && ++wrong < 5)
                    ADD_FAILURE() << "seed " << c.seed << " tile " << x << "," << y << " holds "
                                  << dist(map, x, y) << ", best budget " << r.value[y * map_w + x];
        EXPECT_EQ(wrong, 0);

        // The build's count must equal the number of distinct turrets the reference reached.
        ASSERT_EQ(n, (int)r.turret_cost.size()) << "seed " << c.seed;
        for (int e = 0; e < n; e++) {
            ASSERT_TRUE(r.turret_cost.count(list[e].turret)) << "seed " << c.seed;
            EXPECT_EQ(list[e].cost, r.turret_cost[list[e].turret]) << "seed " << c.seed;
            EXPECT_EQ(list[e].tile_x, turrets[list[e].turret].x / 32);
            EXPECT_EQ(list[e].tile_y, turrets[list[e].turret].y / 32);
        }
        destroy_bitmap(map);
        map = nullptr;
    }
}

// The flood goes west first, so A (cost 14) and B (8) are found before D (17)
// and C (11).  With room for two, D is farther than both and changes nothing;
// C is nearer than A, the farthest, and takes A's place.
TEST_F(DistanceMap, FullListKeepsTheNearestTurrets)
{
    // make_map numbers turrets left to right, so A, B, C and D are slots 0..3. B's 8 comes from 0
    // for the origin's neighbour at x 4, plus 3 into x 3, plus 3 leaving it, plus 2.
    build_for({"#G#G####G#G#",
               ".....o......",
               "############"});
    black_list_entry list[2];
    set_collect(1, TEAM_RED, COLLECT_DIFFERS);
    ASSERT_EQ(build_distance_map(map, 5, 1, list, 2), 2);
    // C in entry 0 shows it overwrote A's entry in place rather than being appended.
    EXPECT_EQ(list[0].turret, 2);
    EXPECT_EQ(list[0].tile_x, 8);
    EXPECT_EQ(list[0].cost, 11);
    EXPECT_EQ(list[1].turret, 1);
    EXPECT_EQ(list[1].tile_x, 3);
    EXPECT_EQ(list[1].cost, 8);
}

TEST_F(DistanceMap, CollectsByTeamAndOnlyWhenAsked)
{
    // From (2, 1), red at x 0, blue at x 2 and neutral at x 4 are all reachable over open ground.
    build_for({"R.B.G",
               "..o..",
               "....."});
    black_list_entry list[BLACK_LIST_SIZE];
    struct Case {
        int on, mode, expected;
    } cases[] = {{1, COLLECT_DIFFERS, 2}, {1, COLLECT_EQUAL, 1}, {0, COLLECT_DIFFERS, 0}};
    for (const Case &c : cases) {
        set_collect(c.on, TEAM_RED, c.mode);
        int n = build_distance_map(map, 2, 1, list, BLACK_LIST_SIZE);
        EXPECT_EQ(n, c.expected) << "collect " << c.on << " mode " << c.mode;
        for (int e = 0; e < n; e++)
            EXPECT_EQ(turret_team(&turrets[list[e].turret]) == TEAM_RED, c.mode == COLLECT_EQUAL);
    }
}

// ---------------------------------------------------------------- fast fills

// A painted map of open ground with scattered cost-2 tiles, water and walls,
// and turrets of all three sides; the border is ordinary ground.
void paint_map(int side, unsigned seed, int turret_every)
{
    srand(seed);
    const char *terrain = "......:::~~b#";
    std::vector<std::string> rows(side, std::string(side, '.'));
    for (auto &row : rows)
        for (char &c : row)
            c = rand() % turret_every == 0 ? "RBG"[rand() % 3] : terrain[rand() % 13];
    make_map(rows);
}

// What the plain recursion and the fast build leave: every distance value,
// the list (in order, every field) and the second list.
struct flood_result {
    std::vector<unsigned char> values;
    std::vector<black_list_entry> list, other;
};

// plain selects build_distance_map_plain over build_distance_map; reference and mode set the team
// filter.
flood_result build(BITMAP *map, int x, int y, bool plain, bool collect, int reference, int mode)
{
    flood_result r;
    black_list_entry list[BLACK_LIST_SIZE], other[BLACK_LIST_SIZE];
    int others = 0;
    set_collect(collect, reference, mode);
    // Registers a second list and its count, which the build fills alongside the first.
    if (collect)
        set_collect_other(other, BLACK_LIST_SIZE, &others);
    // With collection off, the build gets no list and capacity 0.
    black_list_entry *entries = collect ? list : nullptr;
    int capacity = collect ? BLACK_LIST_SIZE : 0;
    int n = plain ? build_distance_map_plain(map, x, y, entries, capacity)
                  : build_distance_map(map, x, y, entries, capacity);
    // Cleared straight after, so later builds do not collect by accident.
    set_collect(0, 0, COLLECT_EQUAL);
    r.list.assign(list, list + n);
    r.other.assign(other, other + others);
    // Copies the distance values row by row, in map order.
    for (int row = 0; row < map_h; row++)
        r.values.insert(r.values.end(), map->line[row], map->line[row] + map_w);
    return r;
}

bool same_entries(const std::vector<black_list_entry> &a, const std::vector<black_list_entry> &b)
{
    if (a.size() != b.size())
        return false;
    // Order matters: entry i must match entry i in all four fields.
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].turret != b[i].turret || a[i].tile_x != b[i].tile_x || a[i].tile_y != b[i].tile_y ||
            a[i].cost != b[i].cost)
            return false;
    return true;
}

/*
 * The tempting shortcut the collecting build must not take: collect the
 * turrets in the order of a shortest-path search instead of the
 * recursion's.  The values are right, the list often is not, so the
 * comparison below must tell it from the recursion.
 */
std::vector<black_list_entry> list_in_settling_order(BITMAP *map, int ox, int oy, int reference, int mode)
{
    struct arrival {
        int budget, x, y;
    };
    std::vector<arrival> order;
    // Records every arrival at a turret tile with a positive budget, duplicates included.
    auto turret_arrival = [&](int x, int y, int budget) {
        if (x >= 0 && y >= 0 && x < map_w && y < map_h && budget > 0 &&
            getpixel(map_grid, x, y) == TERRAIN_TURRET)
            order.push_back({budget, x, y});
    };
    const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (int k = 0; k < 4; k++)
        turret_arrival(ox + dx[k], oy + dy[k], 254);
    // Visits tiles in falling order of the values the real flood left, which is the order a
    // shortest-path search settles them.
    for (int b = 254; b > 0; b--)
        for (int y = 0; y < map_h; y++)
            for (int x = 0; x < map_w; x++)
                if (map->line[y][x] == b)
                    for (int k = 0; k < 4; k++)
                        turret_arrival(x + dx[k], y + dy[k], b - cost_of(getpixel(map_grid, x, y)));
    std::vector<black_list_entry> list;
    for (const arrival &a : order) {
        int i = getpixel(turret_index_grid, a.x, a.y) - 1;
        bool same = turret_team(&turrets[i]) == reference;
        if (mode == COLLECT_DIFFERS ? same : !same)
            continue;
        // With the arriving budget 254 - spent, 256 - budget is the same 2 + spent as the
        // reference. For example, budget 248 gives 8.
        int q = 256 - a.budget;
        auto found = std::find_if(list.begin(), list.end(), [&](const black_list_entry &e) { return e.turret == i; });
        if (found != list.end()) {
            found->cost = std::min(found->cost, q);
        } else if (list.size() < BLACK_LIST_SIZE) {
            list.push_back({i, a.x, a.y, q});
        } else {
            // max_element returns the first entry of the highest cost, so on ties the earliest
            // such entry is replaced.
            auto worst = std::max_element(list.begin(), list.end(), [](const black_list_entry &p,
                                                                      const black_list_entry &r) {
                return p.cost < r.cost;
            });
            if (q < worst->cost)
                *worst = {i, a.x, a.y, q};
        }
    }
    return list;
}

// Every build of the game's flood against the plain recursion, on generated
// and painted maps, from open tiles, turret tiles and tank tiles: every
// distance value, both lists entry for entry.
TEST_F(DistanceMap, FastBuildsGiveThePlainRecursionsValuesAndLists)
{
    struct Case {
        const char *name;
        int side, seed, turret_every;
    } cases[] = {
        {"generated 50", 50, 1, 0},   {"generated 50", 50, 2, 0},  {"generated 120", 120, 3, 0},
        {"generated 200", 200, 4, 0}, {"painted 200", 200, 5, 60}, {"painted 200", 200, 6, 25},
        {"painted 90", 90, 7, 12},    {"painted 30", 30, 8, 8},
    };
    // builds counts comparisons made, lists counts builds whose list filled, and wrong_shortcut
    // counts builds where the shortcut's list differed.
    int builds = 0, lists = 0, wrong_shortcut = 0;
    for (const Case &c : cases) {
        // A case with turret_every of 0 uses a generated map; the others are painted.
        if (c.turret_every) {
            paint_map(c.side, c.seed, c.turret_every);
        } else {
            char config[96];
            snprintf(config, sizeof config, "randommapsize = %d\nrandom_variety = 6\n", c.side);
            free_test_world();
            start_generated_match(config, c.seed);
        }
        map = create_bitmap_ex(8, map_w, map_h);
        // Reseeds so each case's ten origins repeat. Origins may land on any tile, walls and
        // turrets included.
        srand(c.seed);
        for (int k = 0; k < 10; k++) {
            int x = rand() % map_w, y = rand() % map_h;
            SCOPED_TRACE(testing::Message() << c.name << " seed " << c.seed << " origin " << x << "," << y);
            flood_result plain = build(map, x, y, true, false, 0, 0);
            EXPECT_TRUE(build(map, x, y, false, false, 0, 0).values == plain.values) << "fast fill";
            // k runs through all six pairs of reference team and mode within ten builds.
            int reference = k % 3 == 0 ? TEAM_RED : k % 3 == 1 ? TEAM_BLUE : TEAM_NEUTRAL;
            int mode = k % 2 ? COLLECT_EQUAL : COLLECT_DIFFERS;
            flood_result want = build(map, x, y, true, true, reference, mode);
            flood_result got = build(map, x, y, false, true, reference, mode);
            EXPECT_TRUE(got.values == want.values) << "collecting build";
            EXPECT_TRUE(same_entries(got.list, want.list)) << "list";
            EXPECT_TRUE(same_entries(got.other, want.other)) << "second list";
            // 1 - mode is taken as the other mode, whose list the second list must match entry for
            // entry.
            EXPECT_TRUE(same_entries(want.other, build(map, x, y, true, true, reference, 1 - mode).list))
                << "the second list is the other mode's list";
            builds++;
            lists += want.list.size() == BLACK_LIST_SIZE;
            wrong_shortcut += !same_entries(list_in_settling_order(map, x, y, reference, mode), want.list);
        }
        destroy_bitmap(map);
        map = nullptr;
    }
    // More than a third of the builds must fill their list, so the replacement of full entries is
    // exercised.
    EXPECT_GT(lists, builds / 3) << "too few builds fill their list";
    // If the settling-order list always matched, the list comparison would be too weak to catch
    // that shortcut.
    EXPECT_GT(wrong_shortcut, 0) << "the comparison never told the shortcut from the recursion";
}

struct BlackListSort : ::testing::Test {
    black_list_entry list[BLACK_LIST_SIZE];
    // The sort works on the list of the last build; an empty build makes ours current.
    void SetUp() override
    {
        // A one-tile map: the origin has no neighbours, so the build lists nothing and leaves our
        // array current for sort_black_list.
        make_map({"o"});
        BITMAP *map = create_bitmap_ex(8, 1, 1);
        set_collect(1, 0, COLLECT_DIFFERS);
        build_distance_map(map, 0, 0, list, BLACK_LIST_SIZE);
        set_collect(0, 0, COLLECT_EQUAL);
        destroy_bitmap(map);
    }
    void fill(const std::vector<int> &costs)
    {
        for (size_t i = 0; i < costs.size(); i++)
            list[i] = {(int)i, (int)i, 0, costs[i]};
    }
    std::vector<int> order(int n)
    {
        std::vector<int> v;
        for (int i = 0; i < n; i++)
            v.push_back(list[i].turret);
        return v;
    }
};

// Worked through by hand: equal costs do not keep their input order.
TEST_F(BlackListSort, EqualCostsEndInTheProceduresOrder)
{
    struct Case {
        std::vector<int> costs;
        std::vector<int> order;
    } cases[] = {
        {{5, 5, 3}, {2, 1, 0}},
        {{4, 2, 4, 2}, {3, 1, 2, 0}},
        {{3, 3, 3}, {0, 1, 2}},
        {{9, 1}, {1, 0}},
    };
    for (const Case &c : cases) {
        fill(c.costs);
        // The bounds are inclusive indices, first and last.
        sort_black_list(0, (int)c.costs.size() - 1);
        EXPECT_EQ(order((int)c.costs.size()), c.order);
        for (size_t i = 0; i < c.costs.size(); i++)
            EXPECT_EQ(list[i].tile_x, list[i].turret) << "whole entries move together";
    }
}

TEST_F(BlackListSort, SortsAnyListAscending)
{
    srand(11);
    for (int round = 0; round < 200; round++) {
        // Lengths of 1..BLACK_LIST_SIZE, with costs of 0..5, so ties are frequent.
        int n = rand() % BLACK_LIST_SIZE + 1;
        std::vector<int> costs;
        for (int i = 0; i < n; i++)
            costs.push_back(rand() % 6);
        fill(costs);
        sort_black_list(0, n - 1);
        std::vector<int> seen = order(n);
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; i++)
            ASSERT_EQ(seen[i], i) << "not a permutation";
        for (int i = 1; i < n; i++)
            ASSERT_LE(list[i - 1].cost, list[i].cost);
    }
}

TEST(Rays, StartTileIsNotTestedAndAStillRayReturns)
{
    make_map({"#o..#"});
    // 16.16 fixed point: 48 * 65536 is pixel 48, the centre of tile 1. x >> 21 divides by 65536
    // and then by 32, giving the tile.
    long long x = 48 * 65536, y = 16 * 65536;
    trace_ray(&x, &y, 65536, 0);
    EXPECT_EQ(x >> 21, 4) << "leaves the tank's own tile and stops at the wall";
    x = 48 * 65536;
    // A zero step must return with the position untouched.
    trace_ray(&x, &y, 0, 0);
    EXPECT_EQ(x, 48 * 65536);
}

TEST(Rays, RaysAndSightHoldOnTheFarSideOfTheLargestMap)
{
    // Past 32,768 pixels a 16.16 position needs more than 32 bits.
    make_map(std::vector<std::string>(MAX_MAP_SIZE, std::string(MAX_MAP_SIZE, '.')));
    // 40 pixels short of the edge, which lies in tile MAX_MAP_SIZE - 2.
    const int far = MAX_MAP_SIZE * 32 - 40;
    struct {
        const char *name;
        int step_x, step_y;
        int tile_x, tile_y; // where the ray ends: the first tile off the map
    } const cases[] = {
        {"east", 65536, 0, MAX_MAP_SIZE, MAX_MAP_SIZE - 2},
        {"south", 0, 65536, MAX_MAP_SIZE - 2, MAX_MAP_SIZE},
        {"south-east", 65536, 65536, MAX_MAP_SIZE, MAX_MAP_SIZE},
    };
    for (const auto &c : cases) {
        // 64-bit multiply, since far * 65536 passes 32 bits.
        long long x = far * 65536LL, y = far * 65536LL;
        trace_ray(&x, &y, c.step_x, c.step_y);
        EXPECT_EQ(x >> 21, c.tile_x) << c.name;
        EXPECT_EQ(y >> 21, c.tile_y) << c.name;
    }
    const int last = MAX_MAP_SIZE - 1;
    putpixel(map_grid, last, last, TERRAIN_WALL);
    // The target point is inside the wall tile itself; the expected 1 shows that tile does not
    // block sight to its own centre.
    EXPECT_EQ(line_of_sight(last - 4, last - 3, {last * 32 + 16, last * 32 + 16}), 1);
    free_test_world();
}

TEST(Rays, LineOfSightEndsAt268Pixels)
{
    make_map({"...........",
              ".o.......G.",
              "..........."});
    // Tile (1, 1) has its centre at (48, 48); the turret's tile spans x 288..319.
    EXPECT_EQ(line_of_sight(1, 1, {315, 48}), 1);
    // Measured from (48, 48): 315 is 267 pixels away and visible, while 316 is 268 away and not.
    EXPECT_EQ(line_of_sight(1, 1, {316, 48}), 0);
}

TEST(Rays, LineOfSightInEveryDirection)
{
    // Sixteen directions 22.5 degrees apart, with the turret 7 tiles out, rounded. For example, k
    // = 2 gives 4.95, rounded to 5, so (13, 13).
    for (int k = 0; k < 16; k++) {
        double a = k * M_PI / 8;
        int tx = 8 + (int)lround(7 * cos(a)), ty = 8 + (int)lround(7 * sin(a));
        std::vector<std::string> rows(17, std::string(17, '.'));
        rows[8][8] = 'o';
        rows[ty][tx] = 'G';
        make_map(rows);
        point32 p = {tx * 32 + 16, ty * 32 + 16};
        EXPECT_EQ(line_of_sight(8, 8, p), 1) << "direction " << k;

        // A 3 x 3 block of wall centred midway between tank and turret. For k = 0 that is (11, 8).
        int mx = (8 + tx) / 2, my = (8 + ty) / 2;
        for (int y = my - 1; y <= my + 1; y++)
            for (int x = mx - 1; x <= mx + 1; x++)
                rows[y][x] = '#';
        // make_map rebuilds the world from the edited rows, turrets included.
        make_map(rows);
        EXPECT_EQ(line_of_sight(8, 8, p), 0) << "wall in direction " << k;
    }
}

} // namespace
