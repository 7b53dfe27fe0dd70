#!/bin/bash
# A clean start opens the window and Escape ends the game with the thanks message and status 0;
# an X server that turns the first connections away (too busy to take them) only delays the start;
# without an X display the game ends at once saying what it lacks.
. "$(dirname "$0")/lib.sh"

e2e_setup
start_game
wait_ready
screenshot "$E2E_WORK/window.png"
[ "$(image_size "$E2E_WORK/window.png")" = 640x480 ] || fail "window is $(image_size "$E2E_WORK/window.png"), not 640x480"
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
expect_message "You played Quarrix: My second Allegro game."
expect_stderr "Thanks for playing Quarrix."

note "an X server that turns the first three connections away"
: "${QUARRIX_BUSY_DISPLAY:=$QUARRIX_SOURCE/build/tests/libbusy_display.so}"
export LD_PRELOAD=$QUARRIX_BUSY_DISPLAY QUARRIX_BUSY_OPENS=3
start_game
unset LD_PRELOAD QUARRIX_BUSY_OPENS
wait_ready
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."

note "no X display"
(cd "$E2E_WORK" && env -u DISPLAY "$QUARRIX_BIN" >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt")
GAME_STATUS=$?
expect_status 1
expect_stderr "Quarrix needs a graphical desktop, an X display to open its window on, and finds none (DISPLAY is not set)."
note "ok"
