#!/bin/bash
# Firing makes sound: on a quiet map without turrets the captured output is silent until the red tank
# fires at a wall, and then carries the explosion.
. "$(dirname "$0")/lib.sh"

# Replaces the selector's path field with PATH and confirms with Return.
pick_file()
{
    xdotool key --window "$GAME_WINDOW" End 2>>"$E2E_WORK/xdotool.log"
    xdotool key --window "$GAME_WINDOW" --delay 15 $(printf 'BackSpace %.0s' $(seq 200)) \
        2>>"$E2E_WORK/xdotool.log" || fail "clearing the path field"
    xdotool type --window "$GAME_WINDOW" --delay 80 "$1" 2>>"$E2E_WORK/xdotool.log" || fail "typing $1"
    sleep 0.3
    hold_key Return 0.2
}

# Peak amplitude (0 to 1) of raw 16-bit stereo samples at 44100 Hz in FILE.
peak()
{
    sox -t raw -r 44100 -e signed -b 16 -c 2 -L "$1" -n stat 2>&1 |
        sed -n 's/^Maximum amplitude: *//p'
}

e2e_setup
set_config sound 1 randommap 0

# Meadow 24x16 tiles, a wall between the two tanks and no turrets, so nothing
# makes a sound until somebody fires.  The red tank starts at (4, 8) facing
# the blue one at (20, 8).
convert -size 24x16 'xc:rgb(0,255,0)' \
    -fill 'rgb(128,128,128)' -draw 'line 9,0 9,15' \
    -fill 'rgb(255,0,128)' -draw 'point 4,8' \
    -fill 'rgb(128,128,255)' -draw 'point 20,8' \
    -type TrueColor "BMP3:$E2E_WORK/quiet.bmp" || fail "making the map image"

# Allegro's ALSA driver plays into a WAV file through a null device.
capture="$E2E_WORK/sound.wav"
cat >"$E2E_WORK/asound.conf" <<EOF
pcm.!default {
    type plug
    slave {
        pcm "capture"
        format S16_LE
        rate 44100
        channels 2
    }
}
pcm.capture {
    type file
    slave.pcm {
        type null
    }
    file "$capture"
    format "wav"
}
EOF
export ALSA_CONFIG_PATH="$E2E_WORK/asound.conf"

start_game
wait_window
sleep 1
pick_file ./quiet.bmp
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

hold_key Shift_L 0.2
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
