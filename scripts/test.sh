#!/bin/sh
# Installs what is missing, builds, and runs every test: the fuzz targets over a fixed
# number of inputs, then the unit, end-to-end and soak tests with CTest.  Both parts run
# whatever the other gives; the last lines report each, and the status fails if either did.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
fuzz=passed
sh scripts/fuzz.sh --runs 20000 || fuzz=FAILED
ctest=passed
(cd build && ctest --output-on-failure -j"$(nproc)") || ctest=FAILED
echo "test.sh: fuzz targets $fuzz; CTest (unit, end-to-end, soak, valgrind) $ctest"
[ "$fuzz" = passed ] && [ "$ctest" = passed ]
