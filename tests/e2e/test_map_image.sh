#!/bin/bash
# A map picked in the "Select map" file selector: the default image starts a match; a file that is
# not an image ends the game with a message naming it.
. "$(dirname "$0")/lib.sh"

# Replaces the selector's path field with PATH and confirms with Return.
pick_file()
{
    # The selector shows the path made absolute; clear it whatever its length.
    xdotool key --window "$GAME_WINDOW" End 2>>"$E2E_WORK/xdotool.log"
    xdotool key --window "$GAME_WINDOW" --delay 15 $(printf 'BackSpace %.0s' $(seq 200)) \
        2>>"$E2E_WORK/xdotool.log" || fail "clearing the path field"
    xdotool type --window "$GAME_WINDOW" --delay 80 "$1" 2>>"$E2E_WORK/xdotool.log" || fail "typing $1"
    sleep 0.3
    hold_key Return 0.2
}

e2e_setup
set_config randommap 0
start_game
wait_window
sleep 1
pick_file ./data/default.bmp
# The match runs: the game is still there a few seconds later.
sleep 3
game_running || fail "the game ended after picking the default map"
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."

# A second run with a file that is not an image.
echo "not a picture" >"$E2E_WORK/broken.bmp"
start_game
wait_window
sleep 1
pick_file ./broken.bmp
wait_exit 30
expect_status nonzero
expect_message "Could not load the map image"
expect_message "broken.bmp."
note "ok"
