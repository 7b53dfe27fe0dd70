#!/bin/bash
# The game's sound output during a duel on a quiet map: silent while nothing happens, the explosion
# of each tank's shot heard on the side of the player who fired it, and silent again afterwards;
# after the volume key has lowered the volume, the same shot is heard that much more quietly.
. "$(dirname "$0")/lib.sh"

# Copies the capture written since byte FROM (at least 45, past the WAV header) into NAME.raw and
# prints the capture's size, the start of the next piece.
piece()
{
    local size
    size=$(stat -c %s "$SOUND_CAPTURE")
    tail -c +"$1" "$SOUND_CAPTURE" | head -c $((size - $1 + 1)) >"$E2E_WORK/$2.raw"
    echo $((size + 1))
}

# Succeeds when the awk comparison "A OP B" holds for the two numbers.
holds()
{
    awk -v a="$1" -v b="$3" "BEGIN { exit !(a $2 b) }"
}

# Checks that piece NAME is silent.
expect_silent()
{
    local p
    p=$(peak "$E2E_WORK/$1.raw")
    note "$1: peak $p"
    [ -n "$p" ] || fail "cannot measure the sound of $1"
    holds "$p" '<' 0.01 || fail "sound while nothing happens ($1: peak $p)"
}

# Checks that piece NAME is loud, and louder on channel LOUD (1 left, 2 right) than on QUIET.
expect_heard_on()
{
    local l q
    l=$(peak "$E2E_WORK/$1.raw" "$2")
    q=$(peak "$E2E_WORK/$1.raw" "$3")
    note "$1: peak $l on channel $2, $q on channel $3"
    [ -n "$l" ] && [ -n "$q" ] || fail "cannot measure the sound of $1"
    holds "$l" '>' 0.05 || fail "the explosion was not heard ($1: peak $l)"
    holds "$l" '>' "$(awk -v q="$q" 'BEGIN { print 2 * q }')" || fail "$1 is not heard on the shooter's side ($l against $q)"
}

# Succeeds when the capture written since byte FROM is louder than a whisper.
loud_since()
{
    tail -c +"$1" "$SOUND_CAPTURE" >"$E2E_WORK/since.raw"
    holds "$(peak "$E2E_WORK/since.raw")" '>' 0.05
}

# Succeeds when the last second of the capture, all written since byte FROM, is silent.
quiet_second_since()
{
    local size
    size=$(stat -c %s "$SOUND_CAPTURE")
    [ "$size" -ge $(($1 + 176400)) ] || return 1
    tail -c 176400 "$SOUND_CAPTURE" >"$E2E_WORK/tail.raw"
    holds "$(peak "$E2E_WORK/tail.raw")" '<' 0.01
}

# Succeeds when the red tank's gun, in a picture of the left view, points within 60 degrees of
# straight left: the barrel is the grey line from the centre of the tank's red turret disc.
red_gun_points_left()
{
    screenshot "$E2E_WORK/gun.png"
    pixels "$E2E_WORK/gun.png" 320x456+0+8 | awk '
        {
            x = $1; y = $2; r = $3; g = $4; b = $5
            if (r > 200 && g < 80 && b < 80) { cx += x; cy += y; n++ }
            else if (r >= 100 && r <= 170 && (r - g) ^ 2 < 576 && (g - b) ^ 2 < 576) { gx[m] = x; gy[m] = y; m++ }
        }
        END {
            if (n < 10) exit 1
            cx /= n; cy /= n
            for (i = 0; i < m; i++) {
                dx = gx[i] - cx; dy = gy[i] - cy; d = sqrt(dx * dx + dy * dy)
                if (d >= 5 && d <= 24) { sx += dx; sy += dy; k++ }
            }
            exit !(k >= 3 && sx < 0 && -sx >= 0.5 * sqrt(sx * sx + sy * sy))
        }'
}

# Fires with KEY and waits until the burst has been heard and has died away, all measured on
# the capture, whatever the machine's load does to the game's and the mixer's pace.
fire_and_listen()
{
    local from=$2
    hold_for_match_time "$1" 20
    wait_until 60 "the shot fired with $1 was not heard" loud_since "$from"
    # The burst follows the shot within a few ticks and lasts less than a second.
    wait_match_time 100
    wait_until 60 "the burst of the shot fired with $1 did not die away" quiet_second_since "$from"
}

e2e_setup
set_config sound 1 randommap 0
capture_sound

# Meadow 40x16 tiles, no turrets; the red tank at (3, 8) and the blue one at (36, 8) face each
# other with a wall in front of each, so that each shot bursts well beyond the sound range of
# 512 pixels from the other player's view.
convert -size 40x16 'xc:rgb(0,255,0)' \
    -fill 'rgb(128,128,128)' -draw 'line 7,0 7,15' -draw 'line 32,0 32,15' \
    -fill 'rgb(255,0,128)' -draw 'point 3,8' \
    -fill 'rgb(128,128,255)' -draw 'point 36,8' \
    -type TrueColor "BMP3:$E2E_WORK/duel.bmp" || fail "making the map image"

start_game
wait_file_selector
pick_file ./duel.bmp
# Both players hold their headlight keys from the first tick of the match to its end, so the
# computer drives neither tank (pressed right after the selector's Return, as in test_drive).
press_keys z slash
wait_ready
wait_match_time 250
game_running || fail "the game ended after picking the map"
[ -s "$SOUND_CAPTURE" ] || fail "no sound was captured (is the sound driver up?)"
at=$(piece 45 quiet_start)

fire_and_listen Shift_L "$at"
at=$(piece "$at" red_shot)
wait_match_time 250
at=$(piece "$at" quiet_between)

# Allegro's X11 keyboard reports the right Shift key as both Shift keys, so the red tank fires
# with the blue one: first it turns its gun round to the left, away from everything, and its
# shell leaves the map without a burst.  Thirty ticks of the key turn it about 150 degrees, from
# straight right to within 60 degrees of straight left; it is then turned in short nudges until a
# picture shows it pointing left, however many ticks a busy machine fits into each.
hold_for_match_time a 100
for i in $(seq 60); do
    red_gun_points_left && break
    hold_key a 0.15
done
red_gun_points_left || fail "the red tank's gun did not come round to the left"
fire_and_listen Shift_R "$at"
at=$(piece "$at" blue_shot)
wait_match_time 250
at=$(piece "$at" quiet_end)

# The quieter key (minus) lowers the volume by 2 on each tick it is held, and quarrix.cfg gets the
# value when the key is let go.  A burst plays one of three explosion samples at random, whose
# peaks at full volume differ (about 0.53 and 0.9 here), so the volume is taken down to 80 or less:
# then any sample is quieter than any sample at 255, and still well heard above 40.
for i in $(seq 300); do
    volume=$(config_value volume)
    [ -n "$volume" ] && [ "$volume" -le 80 ] && break
    if [ -n "$volume" ] && [ "$volume" -gt 130 ]; then hold_key minus 0.3; else hold_key minus 0.1; fi
    wait_match_time 5
done
note "volume after minus: $volume"
[ -n "$volume" ] && [ "$volume" -le 80 ] && [ "$volume" -gt 40 ] ||
    fail "minus did not lower the volume in quarrix.cfg to 41..80 ('$volume')"
fire_and_listen Shift_R "$at"
at=$(piece "$at" quieter_shot)
note "captured $((at / 176400)) seconds of sound"
release_keys z slash

game_running || fail "the game ended during the duel"
quit_game
expect_status 0
[ "$(config_value volume)" = "$volume" ] || fail "the volume changed at exit: $(config_value volume), was $volume"

expect_silent quiet_start
expect_heard_on red_shot 1 2
expect_silent quiet_between
expect_heard_on blue_shot 2 1
expect_silent quiet_end
loud=$(peak "$E2E_WORK/blue_shot.raw" 2)
quieter=$(peak "$E2E_WORK/quieter_shot.raw" 2)
note "blue's shot: peak $loud at volume 255, $quieter at volume $volume"
holds "$quieter" '<' "$(awk -v p="$loud" 'BEGIN { print p * 0.6 }')" ||
    fail "the shot at volume $volume is not quieter in proportion ($quieter against $loud)"
note "ok"
