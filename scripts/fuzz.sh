#!/bin/sh
# Builds the libFuzzer targets with clang in build-fuzz and runs them side by side for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 20]
#        scripts/fuzz.sh --runs N   (the test command's form: N inputs per target from a
#                                    fixed seed and the committed corpus, the same every time)
# New inputs go to build-fuzz/corpus/<target>; failures leave build-fuzz/artifacts/<target>-crash-*.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
runs=""
if [ "$1" = "--runs" ]; then
    runs=${2:?--runs needs a number}
    seconds=600
fi
build=$root/build-fuzz
targets="fuzz_map_image fuzz_datafile fuzz_config fuzz_net_packet"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found; the fuzz targets need clang (libFuzzer)" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUARRIX_FUZZ=ON -DQUARRIX_TESTS=OFF \
    -DQUARRIX_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target $targets

# Leaks are not looked for: a refused input ends the game, which leaves its
# memory to the process exit.  Allocations above 1 GB fail as they would on
# a small machine, so the out-of-memory paths are taken instead of the
# machine's memory.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=1024
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
limit="-max_total_time=$seconds"
# A fresh work corpus and a fixed seed make a run of N inputs repeatable.
[ -n "$runs" ] && limit="-runs=$runs -seed=1 -max_total_time=$seconds"

# Runs target $1 with its output in build-fuzz/artifacts/<target>.log; its status is the fuzzer's.
run_target()
{
    name=${1#fuzz_}
    work="$build/corpus/$name"
    if [ -n "$runs" ]; then
        work="$build/corpus-runs/$name"
        rm -rf "$work"
    fi
    mkdir -p "$work"
    dict=""
    [ -f "$root/fuzz/$name.dict" ] && dict="-dict=$root/fuzz/$name.dict"
    "$build/fuzz/$1" "$work" "$root/fuzz/corpus/$name" $dict \
        $limit -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$build/artifacts/$1-" -print_final_stats=1 \
        >"$build/artifacts/$1.log" 2>&1
}

# The targets run side by side, one process each; their reports follow in a fixed order.
pids=""
for t in $targets; do
    run_target "$t" &
    pids="$pids $!"
done
set -- $pids
status=0
for t in $targets; do
    echo "fuzz.sh: $t ($limit)"
    if ! wait "$1"; then
        echo "fuzz.sh: $t FAILED; see $build/artifacts/$t.log" >&2
        tail -n 40 "$build/artifacts/$t.log" >&2
        status=1
    fi
    shift
    grep -E "^stat::number_of_executed_units|^Done" "$build/artifacts/$t.log" || true
done
exit $status
