#!/bin/bash
# The clear look and the second palette in the real program: its clock (minutes:seconds at the top strip's right) runs, F12 saves its picture, Escape ends the game as always.
. "$(dirname "$0")/lib.sh"

e2e_setup
set_config look 1 palette 1
start_game
wait_ready

# The seconds of the clear look's clock, the last minutes:seconds of the top strip; nothing while
# it cannot be read.
clear_clock()
{
    screenshot "$E2E_WORK/top.png"
    read_status_line "$E2E_WORK/top.png" |
        awk 'match($0, /[0-9]+:[0-9][0-9] *$/) { split(substr($0, RSTART, RLENGTH), t, ":"); print t[1] * 60 + t[2] }'
}

clock_past()
{
    local s
    s=$(clear_clock)
    [ -n "$s" ] && [ "$s" -ge "$1" ]
}

wait_until 120 "the clear look's clock did not reach 0:02" clock_past 2
press_keys F12
wait_until 60 "F12 saved no shot0000.pcx" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
quit_game
expect_status 0
# The saved frame is the clear look's: the specified top line's clock is not in it.
convert "$E2E_WORK/shot0000.pcx" "$E2E_WORK/shot.png" || fail "shot0000.pcx cannot be read"
[ -z "$(read_clock "$E2E_WORK/shot.png")" ] || fail "the saved frame shows the specified top line"
[ -n "$(read_status_line "$E2E_WORK/shot.png" | grep -E '[0-9]+:[0-9][0-9] *$')" ] ||
    fail "the saved frame shows no clear-look clock: '$(read_status_line "$E2E_WORK/shot.png")'"
note "ok"
