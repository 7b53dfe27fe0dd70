#!/bin/sh
# The layer check against planted violations: each row plants one into a copy of the sources.
#
# Usage: layers_planted.sh COMPILER OBJECT...  (the library's objects, as CTest names them)
# A row plants its text at the top of a file of the copy, or makes the file when the copy has
# none; a new .cpp is compiled and its object joins the build's.  The check must fail on a
# "fail" row and name the planted file, and pass on a "pass" row: legal spellings must not trip it.
set -eu
compiler=$1
shift
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name | fail or pass | file | planted text (printf %b: \n, \t)
cases='nothing planted|pass|src/map/map.cpp|
an include pointing up|fail|src/map/map.cpp|#include "game/game.h"
two spaces|fail|src/map/map.cpp|#include  "game/game.h"
a tab and no space|fail|src/map/map.cpp|#\tinclude"game/game.h"
a space after the hash|fail|src/map/map.cpp|# include "game/game.h"
indented, two spaces after the hash|fail|src/engine/tiles.cpp|  #  include "map/map.h"
a relative path|fail|src/game/goals.cpp|#include "../draw/draw.h"
a relative path from the root|fail|src/game/goals.cpp|#include "../../src/draw/draw.h"
angle brackets|fail|src/game/goals.cpp|#include <draw/draw.h>
a continued line|fail|src/game/goals.cpp|#include \\\n"draw/draw.h"
a comment before the directive|fail|src/game/goals.cpp|/* up */ #include "draw/draw.h"
an include named by a macro|fail|src/game/goals.cpp|#define UP "draw/draw.h"\n#include UP
a sibling folder|fail|src/intro/scene.cpp|#include "replay/replay.h"
the private header of another folder|fail|src/draw/frame.cpp|#include "engine/engine_local.h"
a private header by a relative path|fail|src/main/loop.cpp|#include "../replay/replay_local.h"
the private header of a lower folder|fail|src/match/match.cpp|#include "game/game_local.h"
the private header of the bottom|fail|src/draw/hud.cpp|#  include <system/system_local.h>
a tool with a private header|fail|tools/make_recordings.cpp|#include "replay/replay_local.h"
a second public header|fail|src/game/extra.h|// A second face.
a folder without a level|fail|src/lobby/lobby.h|// A lobby of matches.
a declaration instead of an include|fail|src/map/planted.cpp|int team_colour(int team);\nint planted_colour() { return team_colour(0); }
a function of a sibling declared|fail|src/intro/planted.cpp|bool replay_playing();\nbool planted_playing() { return replay_playing(); }
data of a higher folder declared|fail|src/engine/planted.cpp|extern int turret_count;\nint planted_count() { return turret_count; }
odd spellings pointing down|pass|src/game/goals.cpp|#  include  <map/map.h>\n# include "../system/system.h"\n#include\t"game/game.h"
includes in comments and texts|pass|src/map/map.cpp|// #include "game/game.h"\n/*\n#include "draw/draw.h"\n*/\nstatic const char *planted = "#include <draw/draw.h>";
a tool with the faces of any folder|pass|tools/make_recordings.cpp|#include "main/main.h"\n#include "replay/replay.h"
a function of a lower folder declared|pass|src/draw/planted.cpp|int team_colour(int team);\nint planted_colour() { return team_colour(0); }'

n=0
printf '%s\n' "$cases" | while IFS='|' read -r name expect file text; do
    n=$((n + 1))
    name=$(printf '%b' "$name")
    copy="$work/$n"
    mkdir -p "$copy/scripts"
    cp -R "$root/src" "$copy/src"
    cp -R "$root/tools" "$copy/tools"
    cp "$root/scripts/check_layers.sh" "$copy/scripts/"
    mkdir -p "$(dirname "$copy/$file")"
    objects=""
    if [ -f "$copy/$file" ]; then
        { printf '%b\n' "$text"; cat "$copy/$file"; } >"$copy/$file.new"
        mv "$copy/$file.new" "$copy/$file"
    else
        printf '%b\n' "$text" >"$copy/$file"
        case "$file" in
        *.cpp)
            object="$copy/objects/$file.o"
            mkdir -p "$(dirname "$object")"
            "$compiler" -std=c++17 -I "$copy/src" -c "$copy/$file" -o "$object"
            objects=$object
            ;;
        esac
    fi
    # shellcheck disable=SC2086
    if sh "$copy/scripts/check_layers.sh" "$@" $objects >"$copy/out" 2>&1; then
        got=pass
    else
        got=fail
    fi
    if [ "$got" != "$expect" ]; then
        echo "FAILED: $name: the check should $expect, it did $got:"
        cat "$copy/out"
        exit 1
    elif [ "$got" = fail ] && ! grep -q -e "$file" -e "$(dirname "$file"):" "$copy/out"; then
        echo "FAILED: $name: the check failed without naming $file:"
        cat "$copy/out"
        exit 1
    fi
    echo "ok: $name ($got)"
    rm -rf "$copy"
done
