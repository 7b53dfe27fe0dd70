// Entry point of the benchmark program; every bench/*.cpp adds its own cases.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
