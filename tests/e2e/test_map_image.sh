#!/bin/bash
# A map picked in the "Select map" file selector: the default image starts a match; a file that is
# not an image ends the game with a message naming it.
. "$(dirname "$0")/lib.sh"

e2e_setup
set_config randommap 0
start_game
wait_file_selector
pick_file ./data/default.bmp
wait_ready
wait_match_time 100
game_running || fail "the game ended after picking the default map"
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."

# A second run with a file that is not an image.
echo "not a picture" >"$E2E_WORK/broken.bmp"
start_game
wait_file_selector
pick_file ./broken.bmp
wait_exit 30
expect_status nonzero
expect_message "Could not load the map image"
expect_message "broken.bmp."
note "ok"
