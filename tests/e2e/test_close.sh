#!/bin/bash
# The window's close button ends the game as Escape ends a match: during the match, while it is paused,
# and in the time-of-day dialog.
. "$(dirname "$0")/lib.sh"

: "${QUARRIX_CLOSE_WINDOW:=$QUARRIX_SOURCE/build/tests/close_window}"
e2e_setup
[ -x "$QUARRIX_CLOSE_WINDOW" ] || fail "no close_window tool at $QUARRIX_CLOSE_WINDOW"

for scene in match paused dialog; do
    note "close button during the $scene"
    if [ "$scene" = dialog ]; then
        set_config lighting 1
        start_game
        wait_time_dialog
    else
        set_config lighting 0
        start_game
        wait_ready
        if [ "$scene" = paused ]; then
            hold_key Pause 0.2
            wait_pause_notice
        fi
    fi
    "$QUARRIX_CLOSE_WINDOW" "$GAME_WINDOW" || fail "cannot send the close request to window $GAME_WINDOW"
    wait_exit 30
    expect_status 0
    expect_message "Thanks for playing Quarrix."
done
note "ok"
