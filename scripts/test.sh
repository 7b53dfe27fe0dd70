#!/bin/sh
# Installs what is missing, builds, and runs every test: the fuzz targets over a fixed number of
# inputs, and the unit, end-to-end, soak and valgrind tests with CTest.
#
# The fuzz targets (their own clang build in build-fuzz, then the runs) go in the background from
# the start, beside the main build and CTest, so that neither part waits for the other while a
# core is free.  CTest runs its tests side by side: as many that keep a core busy as there are
# cores, and beside them two end-to-end tests per core (build/tests/resources.json).  Both parts
# run whatever the other gives; the fuzz targets' lines follow CTest's, the last line reports
# each, and the status fails if either did.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
mkdir -p build-fuzz
sh scripts/fuzz.sh --runs 20000 >build-fuzz/test.log 2>&1 &
fuzz_pid=$!
ctest=passed
if sh scripts/build.sh; then
    (cd build && ctest --output-on-failure -j"$((3 * $(nproc)))") || ctest=FAILED
else
    ctest="not run: the build FAILED"
fi
fuzz=passed
wait "$fuzz_pid" || fuzz=FAILED
cat build-fuzz/test.log
echo "test.sh: fuzz targets $fuzz; CTest (unit, end-to-end, soak, valgrind) $ctest"
[ "$fuzz" = passed ] && [ "$ctest" = passed ]
