// Game tick speed: both tanks computer-driven in the middle of a match, on a small and a large generated map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <allegro.h>

#include "draw/draw_local.h"
#include "game/game_local.h"
#include "match/match.h"
#include "main/main_local.h"
#include "system/system_local.h"
#include "map/map_local.h"

#include "bench_world.h"

namespace {

// The game's part of a tick, without lighting or drawing.
void game_tick()
{
    update_world();
    update_cameras();
    tick_count++;
}

// A generated map of the given size, played by the computer for a minute of
// game time so that turrets fight and shells, fires and smoke are about.
void set_up_match(int tiles)
{
    bench_start_allegro();
    screen_w = 640;
    screen_h = 480;
    view_w = 320;
    view_h = 456;
    sound_enabled = false;
    match_setup s;
    s.seed = 5;
    s.map_size = tiles;
    begin_match(s);
    for (int n = 0; n < 1800; n++)
        game_tick();
}

void BM_MatchTick(benchmark::State &state)
{
    set_up_match((int)state.range(0));
    for (auto _ : state)
        game_tick();
    state.counters["ticks_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
// A fixed number of ticks, so that both runs see the same stretch of the match.
BENCHMARK(BM_MatchTick)->Arg(50)->Arg(200)->Iterations(20000)->Unit(benchmark::kMicrosecond);

} // namespace
