#!/bin/bash
# Pause stops the game with its notice until Pause is pressed again; then Escape still ends it normally.
. "$(dirname "$0")/lib.sh"

e2e_setup
start_game
wait_ready
hold_key Pause 0.2
sleep 0.5
screenshot "$E2E_WORK/paused.png"
# The notice is white text across the middle rows of the screen.
white=$(convert "$E2E_WORK/paused.png" -crop 640x12+0+234 -fill black +opaque white -fill white -opaque white \
    -format '%[fx:round(mean*w*h)]' info:)
[ "$white" -gt 100 ] || fail "no pause notice on the screen ($white white pixels)"
# While paused, Escape does nothing.
hold_key Escape 0.3
game_running || fail "Escape ended the game during the pause"
hold_key Pause 0.2
sleep 0.3
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
