#!/bin/sh
# Installs what is missing, builds, and runs every test (unit, end-to-end, soak) with CTest.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
cd build
ctest --output-on-failure -j"$(nproc)"
sh ../scripts/fuzz.sh 20
