// Verifying the pinned computer match headless, as `quarrix --verify` does.
#include <benchmark/benchmark.h>

#include <string>

#include "replay/replay_local.h"

#include "bench_world.h"

namespace {

// Every iteration verifies the whole recording from its set-up to its last
// digest; x_real_time is the ticks per second over the game's 30.
void BM_VerifyPinnedMatch(benchmark::State &state)
{
    bench_start_allegro();
    replay_data r;
    std::string error;
    if (!replay_read(QUARRIX_SOURCE_DIR "/tests/replays/computer.qrx", &r, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    replay_verdict v;
    for (auto _ : state) {
        replay_verify(r, "computer.qrx", &v);
        if (!v.ok) {
            state.SkipWithError(v.message.c_str());
            return;
        }
    }
    double ticks = (double)state.iterations() * r.ticks;
    state.counters["ticks_per_s"] = benchmark::Counter(ticks, benchmark::Counter::kIsRate);
    state.counters["x_real_time"] = benchmark::Counter(ticks / 30, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VerifyPinnedMatch)->Unit(benchmark::kMillisecond);

} // namespace
