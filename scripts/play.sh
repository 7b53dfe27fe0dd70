#!/bin/sh
# Installs what is missing, builds, and starts the game from the repository's root.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
sh scripts/build.sh
exec ./quarrix
