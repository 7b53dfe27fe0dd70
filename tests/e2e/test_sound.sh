#!/bin/bash
# Firing makes sound: on a quiet map without turrets the captured output is silent until the red tank
# fires at a wall, and then carries the explosion.
. "$(dirname "$0")/lib.sh"

e2e_setup
set_config sound 1 randommap 0

# Meadow 24x16 tiles, a wall between the two tanks and no turrets, so nothing
# makes a sound until somebody fires.  The red tank starts at (4, 8) facing
# the blue one at (20, 8).
quiet_map "$E2E_WORK/quiet.bmp"

capture_sound
capture=$SOUND_CAPTURE

start_game
wait_file_selector
pick_file ./quiet.bmp
wait_ready
# Hold both headlight keys from the start of the match, so that the computer
# drives neither tank (it takes over after a second without keys).
xdotool keydown --window "$GAME_WINDOW" z slash 2>>"$E2E_WORK/xdotool.log" || fail "keydown"
sleep 2.5
xdotool keyup --window "$GAME_WINDOW" z slash 2>>"$E2E_WORK/xdotool.log" || fail "keyup"
sleep 0.5
game_running || fail "the game ended after picking the map"
[ -s "$capture" ] || fail "no sound was captured (is the sound driver up?)"
# The part written so far, without the 44-byte header.
tail -c +45 "$capture" >"$E2E_WORK/before.raw"
before_bytes=$(stat -c %s "$capture")

hold_key Shift_L 0.3
sleep 2
game_running || fail "the game ended after firing"
tail -c +$((before_bytes + 1)) "$capture" >"$E2E_WORK/after.raw"
hold_key Escape 0.3
wait_exit 30
expect_status 0

quiet=$(peak "$E2E_WORK/before.raw")
loud=$(peak "$E2E_WORK/after.raw")
note "peak before firing $quiet, after $loud"
[ -n "$quiet" ] && [ -n "$loud" ] || fail "could not measure the capture"
awk -v q="$quiet" 'BEGIN { exit !(q < 0.01) }' || fail "sound before anything happened (peak $quiet)"
awk -v l="$loud" 'BEGIN { exit !(l > 0.05) }' || fail "firing made no sound (peak $loud)"
note "ok"
