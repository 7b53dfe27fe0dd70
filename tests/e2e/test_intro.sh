#!/bin/bash
# The intro plays its flying words; Escape (or Space) skips it into the match without ending the
# game, and left alone it ends by itself after its script.
. "$(dirname "$0")/lib.sh"

# Counts the pixels of FILE brighter than a dark grey.
bright_pixels()
{
    convert "$1" -colorspace Gray -threshold 12% -format '%[fx:round(mean*w*h)]' info:
}

# Succeeds when a picture of the window, saved as NAME.png, has more than N bright pixels.
shows_bright()
{
    screenshot "$E2E_WORK/$1.png"
    lit=$(bright_pixels "$E2E_WORK/$1.png")
    [ "$lit" -gt "$2" ]
}

e2e_setup
set_config intro 1

note "Escape during the intro"
start_game
wait_intro
# The first word flies in after the 32-step fade to black.
wait_until 30 "no words on the intro screen" shows_bright intro 200
# The intro waits for the key to be released before the match begins, so it may be held long.
hold_key Escape 1.5
# Played to its end the intro would take about 25 seconds.
wait_ready 15
wait_match_time 100
game_running || fail "the Escape that skipped the intro also ended the game"
wait_until 30 "no match on the screen after the intro" shows_bright match 2000
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."

note "Space during the intro"
start_game
wait_intro
wait_until 30 "no words on the intro screen" shows_bright intro 200
hold_key space 0.5
wait_ready 15
quit_game
expect_status 0

note "the intro runs to its end by itself"
start_game
wait_intro
# 1464 ticks at 60 per second and the fades take about 25 seconds; no key is sent.
wait_ready 90
game_running || fail "the game ended after the intro"
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
