#!/bin/sh
# Installs what is missing, builds, and runs every test: the fuzz targets over a fixed
# number of inputs, then the unit, end-to-end and soak tests with CTest.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
sh scripts/fuzz.sh --runs 20000
cd build
ctest --output-on-failure -j"$(nproc)"
