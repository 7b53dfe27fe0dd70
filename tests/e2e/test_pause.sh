#!/bin/bash
# Pause stops the game with its notice, on a black band across the picture, until Pause is pressed
# again; F12 saves a screenshot during the pause; Escape during the pause ends it normally.
. "$(dirname "$0")/lib.sh"

e2e_setup
start_game
wait_ready
wait_match_time 50
hold_key Pause 0.2
wait_pause_notice
hold_key Pause 0.2
# Running again: the match clock moves on.
wait_match_time 10
hold_key Pause 0.2
wait_pause_notice
# The rows just above and below the notice's letters are black from edge to edge.
for row in 233 245; do
    lit=$(convert "$E2E_WORK/paused.png" -crop 640x1+0+$row +repage -colorspace Gray -threshold 5% \
        -format '%[fx:round(mean*w*h)]' info:)
    [ "$lit" -eq 0 ] || fail "$lit pixels of row $row beside the pause notice are not black"
done
press_keys F12
wait_until 60 "F12 saved no screenshot during the pause" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
# Escape during the pause ends the game.
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
