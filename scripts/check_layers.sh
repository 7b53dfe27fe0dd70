#!/bin/sh
# The source folders depend on each other in one direction: each includes only its own headers
# and the public headers of the folders below it, and has one public header of its own.
set -eu
cd "$(dirname "$0")/.."

# Folder and its level: a folder may include the headers of folders of a lower level.
levels="system:0 engine:1 map:2 game:3 lighting:4 draw:5 intro:6 replay:6 net:7 main:8"

level_of() {
    for pair in $levels; do
        if [ "${pair%%:*}" = "$1" ]; then
            echo "${pair#*:}"
            return
        fi
    done
    echo "?"
}

status=0
for dir in src/*/; do
    folder=$(basename "$dir")
    own=$(level_of "$folder")
    if [ "$own" = "?" ]; then
        echo "src/$folder: a folder without a level in scripts/check_layers.sh"
        status=1
        continue
    fi
    # One public header, named as the folder's subsystem; private headers end in _local.h and
    # the terrain list (an X-macro header the data generator shares) is the map's own.
    public=$(ls "$dir" | grep '\.h$' | grep -v '_local\.h$' | grep -v '^terrain_list\.h$' || true)
    if [ "$(echo "$public" | grep -c .)" -ne 1 ]; then
        echo "src/$folder: public headers: $(echo $public)"
        status=1
    fi
    for file in "$dir"*.cpp "$dir"*.h; do
        grep -o '#include "[a-z_]*/[a-z_]*\.h"' "$file" | sed 's/#include "//; s/"$//' |
        while read -r header; do
            other=${header%%/*}
            if [ "$other" = "$folder" ]; then
                continue
            fi
            case "$header" in
            *_local.h) echo "$file: includes $header, private to src/$other"; exit 1 ;;
            esac
            level=$(level_of "$other")
            if [ "$level" = "?" ] || [ "$level" -ge "$own" ]; then
                echo "$file: includes $header, which is not below src/$folder"
                exit 1
            fi
        done || status=1
    done
done
[ "$status" -eq 0 ] && echo "check_layers: every include points down"
exit "$status"
