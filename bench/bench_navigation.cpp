// Navigation speed on a 200x200 painted map: the distance floods and a computer tank's worst re-plan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <allegro.h>

#include "game/game_local.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"

#include "bench_world.h"

namespace {

const int SIDE = 200, ORIGINS = 24;

// Open ground with scattered cost-2 tiles, water and walls, 256 neutral and
// blue turrets, as a painted map; red has no turret fit for repair, so a
// hurt red tank's re-plan takes the longest way: both lists, then the path.
// Other cases make maps of their own, so each case puts this one in place
// and takes it out again.
struct navigation_world {
    std::vector<std::pair<int, int>> origins;
    BITMAP *grid, *index, *distances;
    turret pool[MAX_TURRETS];
};

void take_out()
{
    map_grid = nullptr;
    turret_index_grid = nullptr;
}

navigation_world &world()
{
    static navigation_world w;
    static bool made = false;
    if (!made) {
        made = true;
        bench_start_allegro();
        srand(7);
        w.grid = map_grid = create_bitmap_ex(8, SIDE, SIDE);
        w.index = turret_index_grid = create_bitmap_ex(16, SIDE, SIDE);
        map_w = map_h = SIDE;
        map_w_px = map_h_px = SIDE * TILE_SIZE;
        clear_to_color(turret_index_grid, 0);
        compute_match_palette();
        bench_clear_pools();
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++) {
                int r = rand() % 100;
                int code = r < 12 ? 18 : r < 20 ? TERRAIN_WATER : r < 23 ? TERRAIN_WALL : TERRAIN_GREEN;
                map_grid->line[y][x] = (unsigned char)code;
            }
        while (turret_count < MAX_TURRETS) {
            int x = rand() % SIDE, y = rand() % SIDE;
            if (map_grid->line[y][x] == TERRAIN_TURRET)
                continue;
            turret &t = turrets[turret_count];
            t = turret();
            t.x = x * 32 + 16;
            t.y = y * 32 + 16;
            turret_set_side(&t, turret_count % 3 ? TEAM_NEUTRAL : TEAM_BLUE);
            t.alive = 255;
            t.hp = 256;
            t.progress = 100;
            t.ground = TERRAIN_GREEN;
            map_grid->line[y][x] = TERRAIN_TURRET;
            ((unsigned short *)turret_index_grid->line[y])[x] = (unsigned short)++turret_count;
        }
        while ((int)w.origins.size() < ORIGINS) {
            int x = 20 + rand() % (SIDE - 40), y = 20 + rand() % (SIDE - 40);
            if (map_grid->line[y][x] == TERRAIN_GREEN)
                w.origins.push_back({x, y});
        }
        w.distances = create_bitmap_ex(8, SIDE, SIDE);
        memcpy(w.pool, turrets, sizeof turrets);
    }
    map_grid = w.grid;
    turret_index_grid = w.index;
    map_w = map_h = SIDE;
    map_w_px = map_h_px = SIDE * TILE_SIZE;
    memcpy(turrets, w.pool, sizeof turrets);
    turret_count = MAX_TURRETS;
    compute_match_palette();
    return w;
}

// The least CPU seconds of a few runs of body.
template <typename F> double least_seconds(F body)
{
    double best = 1e9;
    for (int run = 0; run < 5; run++) {
        double start = bench_cpu_seconds();
        body();
        best = std::min(best, bench_cpu_seconds() - start);
    }
    return best;
}

black_list_entry entries[BLACK_LIST_SIZE];

double collecting_build(int x, int y, bool plain)
{
    BITMAP *map = world().distances;
    return least_seconds([&] {
        set_collect(1, TEAM_RED, COLLECT_DIFFERS);
        if (plain)
            build_distance_map_plain(map, x, y, entries, BLACK_LIST_SIZE);
        else
            build_distance_map(map, x, y, entries, BLACK_LIST_SIZE);
        set_collect(0, 0, COLLECT_EQUAL);
    });
}

double path_build(int x, int y, bool plain)
{
    BITMAP *map = world().distances;
    return least_seconds([&] {
        if (plain)
            build_distance_map_plain(map, x, y, nullptr, 0);
        else
            build_distance_map(map, x, y, nullptr, 0);
    });
}

// A hurt red tank on the tile re-plans: the repair flood (both lists), no
// turret fit for repair, the hunting list, the path to its first entry.
double replan(int x, int y)
{
    tank &t = tanks[0];
    return least_seconds([&] {
        t.x = x * 32 + 16.0f;
        t.y = y * 32 + 16.0f;
        t.ground = TERRAIN_GREEN;
        t.team = TEAM_RED;
        t.strength = 300;
        t.alive = 255;
        t.repair_mode = 0;
        map_grid->line[y][x] = TERRAIN_TANK0;
        if (!t.distance_map)
            drive_by_computer(&t); // makes the tank's distance map
        t.ai_state = 1;
        drive_by_computer(&t);
        map_grid->line[y][x] = TERRAIN_GREEN;
    });
}

// The same re-plan as the recursion alone did it: two collecting floods and the path.
double replan_plain(int x, int y)
{
    return collecting_build(x, y, true) * 2 + path_build(x, y, true);
}

void report_ms(benchmark::State &state, const char *name, double seconds)
{
    state.counters[name] = benchmark::Counter(seconds * 1000);
}

// Every origin once per iteration; the counters give the worst origin.
void BM_NavigationFloods(benchmark::State &state)
{
    navigation_world &w = world();
    double worst_plain = 0, worst_collecting = 0, worst_fast = 0;
    for (auto _ : state)
        for (auto o : w.origins) {
            worst_plain = std::max(worst_plain, collecting_build(o.first, o.second, true));
            worst_collecting = std::max(worst_collecting, collecting_build(o.first, o.second, false));
            worst_fast = std::max(worst_fast, path_build(o.first, o.second, false));
        }
    take_out();
    report_ms(state, "plain_collecting_ms", worst_plain);
    report_ms(state, "collecting_ms", worst_collecting);
    report_ms(state, "fast_fill_ms", worst_fast);
}

// The worst re-plan over the origins, the collecting build from the same
// tile, and the most any re-plan took beyond its collecting build.
void BM_NavigationWorstReplan(benchmark::State &state)
{
    navigation_world &w = world();
    double worst = 0, its_build = 0, worst_over = 0, worst_plain = 0;
    for (auto _ : state)
        for (auto o : w.origins) {
            double r = replan(o.first, o.second);
            double c = collecting_build(o.first, o.second, false);
            if (r > worst) {
                worst = r;
                its_build = c;
            }
            worst_over = std::max(worst_over, r - c);
            worst_plain = std::max(worst_plain, replan_plain(o.first, o.second));
        }
    take_out();
    report_ms(state, "replan_ms", worst);
    report_ms(state, "its_collecting_build_ms", its_build);
    report_ms(state, "over_one_collecting_build_ms", worst_over);
    report_ms(state, "plain_replan_ms", worst_plain);
}

BENCHMARK(BM_NavigationFloods)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigationWorstReplan)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
