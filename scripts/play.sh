#!/bin/sh
# Installs what playing needs, builds only the game and its data (no tests or benchmarks) into
# build/play/, and starts the game from the repository's root.  The game needs an X display.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh --play
cmake -S . -B build/play -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARRIX_TESTS=OFF -DQUARRIX_BENCH=OFF >/dev/null
cmake --build build/play -j"$(nproc)" --target quarrix quarrix_data
if [ -z "${DISPLAY:-}" ]; then
    echo "play.sh: no X display (DISPLAY is not set): Quarrix needs a graphical desktop." >&2
    exit 1
fi
exec ./quarrix
