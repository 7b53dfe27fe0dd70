#!/bin/bash
# A FIFO picked as the map image, or standing as data/land.dat, is refused at once with a message naming
# it: the game never opens it, where opening one waits for a writer for ever.
. "$(dirname "$0")/lib.sh"

# Waits (at most 10 s) for the game's window to go and prints the milliseconds it took.
window_gone_ms()
{
    local start i
    start=$(date +%s%N)
    for i in $(seq 200); do
        xdotool getwindowname "$GAME_WINDOW" >/dev/null 2>&1 || break
        sleep 0.05
    done
    echo $((($(date +%s%N) - start) / 1000000))
}

e2e_setup
mkfifo "$E2E_WORK/map.bmp"
set_config randommap 0
start_game
wait_file_selector
pick_file ./map.bmp
ms=$(window_gone_ms)
wait_exit 30
note "map refused ${ms} ms after Return"
# At once: a few tenths of a second; the bound leaves room for a loaded machine.
[ "$ms" -lt 3000 ] || fail "the FIFO map was refused only after ${ms} ms"
expect_status nonzero
expect_message "map.bmp is not a regular file but a FIFO."

set_config randommap 1
private_data
rm "$E2E_WORK/data/land.dat"
mkfifo "$E2E_WORK/data/land.dat"
start_game
wait_exit 30
expect_status nonzero
expect_message "data/land.dat: not a regular file but a FIFO."
note "ok"
