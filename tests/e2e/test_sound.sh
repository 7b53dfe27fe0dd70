#!/bin/bash
# Firing makes sound: on a quiet map without turrets the captured output is silent until the red tank
# fires at a wall, and then carries the explosion.  Without a sound device the game plays silent and
# keeps the terminal quiet.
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
# Both headlight keys held from before the match starts, so that the computer drives neither
# tank (it takes over an untouched tank after 32 ticks); pressed right after the selector's
# Return, as in test_drive.
press_keys z slash
wait_ready
wait_match_time 250
release_keys z slash
wait_match_time 50
game_running || fail "the game ended after picking the map"
[ -s "$capture" ] || fail "no sound was captured (is the sound driver up?)"
# The part written so far, without the 44-byte header.
tail -c +45 "$capture" >"$E2E_WORK/before.raw"
before_bytes=$(stat -c %s "$capture")

# The sound written since the shot, louder than a whisper.
heard_since_shot()
{
    tail -c +$((before_bytes + 1)) "$capture" >"$E2E_WORK/after.raw"
    loud=$(peak "$E2E_WORK/after.raw")
    [ -n "$loud" ] && awk -v l="$loud" 'BEGIN { exit !(l > 0.05) }'
}
hold_for_match_time Shift_L 20
wait_until 60 "firing made no sound" heard_since_shot
game_running || fail "the game ended after firing"
quit_game
expect_status 0

quiet=$(peak "$E2E_WORK/before.raw")
note "peak before firing $quiet, after $loud"
[ -n "$quiet" ] || fail "could not measure the capture"
awk -v q="$quiet" 'BEGIN { exit !(q < 0.01) }' || fail "sound before anything happened (peak $quiet)"

# Without any sound device (an ALSA configuration that names none) sound switches itself off and
# the terminal stays quiet: the sound library's complaints about the missing device are no news to
# the player, and the closing text is the first thing written.
note "no sound device"
: >"$E2E_WORK/empty.conf"
export ALSA_CONFIG_PATH="$E2E_WORK/empty.conf"
set_config randommap 1
start_game
wait_ready
wait_match_time 50
quit_game
expect_status 0
first=$(head -n 1 "$E2E_WORK/stderr.txt")
[ "$first" = "Thanks for playing Quarrix." ] || fail "the terminal got more than the closing text: $first"
note "ok"
