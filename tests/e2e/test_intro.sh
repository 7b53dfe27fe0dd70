#!/bin/bash
# The intro plays its flying words; Escape skips it into the match without ending the game,
# and left alone it ends by itself after its script.
. "$(dirname "$0")/lib.sh"

# Counts the pixels of FILE brighter than a dark grey.
bright_pixels()
{
    convert "$1" -colorspace Gray -threshold 12% -format '%[fx:round(mean*w*h)]' info:
}

e2e_setup
set_config intro 1

note "Escape during the intro"
start_game
wait_intro
# The first word is in flight after the 32-step fade to black.
sleep 2
screenshot "$E2E_WORK/intro.png"
lit=$(bright_pixels "$E2E_WORK/intro.png")
[ "$lit" -gt 200 ] || fail "no words on the intro screen ($lit bright pixels)"
hold_key Escape 0.5
# Played to its end the intro would take about 25 seconds.
wait_ready 15
sleep 1
game_running || fail "the Escape that skipped the intro also ended the game"
screenshot "$E2E_WORK/match.png"
lit=$(bright_pixels "$E2E_WORK/match.png")
[ "$lit" -gt 2000 ] || fail "no match on the screen after the intro ($lit bright pixels)"
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."

note "the intro runs to its end by itself"
start_game
wait_intro
# 1464 ticks at 60 per second and the fades take about 25 seconds; no key is sent.
wait_ready 90
game_running || fail "the game ended after the intro"
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
