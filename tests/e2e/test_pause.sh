#!/bin/bash
# Pause stops the game with its notice until Pause is pressed again; Escape during the pause ends it normally.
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
# Escape during the pause ends the game.
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
