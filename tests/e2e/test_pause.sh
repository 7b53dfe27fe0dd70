#!/bin/bash
# Pause stops the game with its notice until Pause is pressed again; then Escape still ends it normally.
. "$(dirname "$0")/lib.sh"

# Succeeds when the notice, white text across the middle rows of the screen, is shown.
notice_shown()
{
    screenshot "$E2E_WORK/paused.png"
    white=$(convert "$E2E_WORK/paused.png" -crop 640x12+0+234 -fill black +opaque white \
        -fill white -opaque white -format '%[fx:round(mean*w*h)]' info:)
    [ "$white" -gt 100 ]
}

e2e_setup
start_game
wait_ready
wait_match_time 50
hold_key Pause 0.2
wait_until 60 "no pause notice on the screen" notice_shown
# While paused, Escape does nothing.
hold_key Escape 0.3
game_running || fail "Escape ended the game during the pause"
hold_key Pause 0.2
# The match goes on: its clock runs again.
wait_match_time 30
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
