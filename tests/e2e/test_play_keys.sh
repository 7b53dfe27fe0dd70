#!/bin/bash
# The program keys: keypad plus and minus change the logic rate (the status line's clock runs
# faster or slower than the wall clock) and F5 restores it; the gamma keys change the picture and
# the value stored in quarrix.cfg, which the next start uses.
. "$(dirname "$0")/lib.sh"

# Holds F12 until a new screenshot appears and prints "CLOCK WALL" of it: the game clock it shows
# (hundredths of a second, counted at 30 ticks per second) and the time it was written (seconds).
clock_shot()
{
    local before file clock
    before=$(ls "$E2E_WORK" | grep -c '^shot.*\.pcx$')
    file="$E2E_WORK/shot$(printf %04d "$before").pcx"
    press_keys F12
    wait_until 60 "F12 saved no screenshot" test -f "$file"
    release_keys F12
    # The file is complete once the game has gone on drawing.
    wait_match_time 10
    clock=$(read_clock "$file")
    [ -n "$clock" ] || fail "no clock readable in $file"
    echo "$clock $(stat -c %.3Y "$file")"
}

# Game seconds per wall second over SECONDS of play (1 at the normal rate of 30 ticks per second).
clock_speed()
{
    local a b
    a=$(clock_shot) || exit 1
    sleep "$1"
    b=$(clock_shot) || exit 1
    echo "$a $b" | awk '{ printf "%.2f\n", ($3 - $1) / 100 / ($4 - $2) }'
}

# Succeeds when the awk comparison "A OP B" holds for the two numbers.
holds()
{
    awk -v a="$1" -v b="$3" "BEGIN { exit !(a $2 b) }"
}

# Mean brightness (0 to 1000) of the two views in picture NAME.
views_brightness()
{
    convert "$E2E_WORK/$1.png" -crop 640x456+0+8 +repage -colorspace Gray -format '%[fx:int(1000*mean)]' info:
}

# Starts on the default map with both tanks held still from the first tick, and takes a picture
# NAME past the fade-in.
start_still()
{
    start_game
    wait_file_selector
    pick_file ./data/default.bmp
    press_keys z slash
    wait_ready
    wait_match_time 200
    screenshot "$E2E_WORK/$1.png"
    release_keys z slash
}

e2e_setup
set_config randommap 0

note "first start: gamma 128"
start_still first
normal=$(clock_speed 4) || exit 1
# Each tick with keypad plus held raises the rate by one: 30 ticks or more make it 60 or more.
hold_for_match_time KP_Add 100
fast=$(clock_speed 3) || exit 1
hold_for_match_time F5 20
restored=$(clock_speed 4) || exit 1
# Twenty ticks of keypad minus take the rate from 30 down to its floor of 10.
hold_for_match_time KP_Subtract 100
slow=$(clock_speed 3) || exit 1
hold_for_match_time F5 20
note "clock speed: normal $normal, after keypad plus $fast, after F5 $restored, after keypad minus $slow"
holds "$normal" '>' 0.8 && holds "$normal" '<' 1.2 || fail "the clock does not follow the wall clock ($normal)"
holds "$fast" '>' 1.6 || fail "keypad plus did not speed the game up ($fast)"
holds "$restored" '>' 0.8 && holds "$restored" '<' 1.2 || fail "F5 did not restore the normal rate ($restored)"
holds "$slow" '<' 0.6 || fail "keypad minus did not slow the game down ($slow)"
holds "$slow" '>' 0.2 || fail "keypad minus took the rate below 10 ticks per second ($slow)"

# ] raises gamma by one on each tick it is held; the value reaches the disk when the key is let
# go.  Ninety ticks or more take it well above 128.
gamma_above()
{
    local g
    g=$(config_value gamma)
    [ -n "$g" ] && [ "$g" -gt "$1" ]
}
hold_for_match_time bracketright 300
wait_until 60 "gamma on disk did not rise above 200 after ] was held" gamma_above 200
wait_match_time 20
raised=$(config_value gamma)
note "gamma after ]: $raised"
quit_game
expect_status 0
[ "$(config_value gamma)" = "$raised" ] || fail "gamma changed at exit: $(config_value gamma), was $raised"

note "second start: the stored gamma darkens the same picture"
start_still second
before=$(views_brightness first)
after=$(views_brightness second)
note "brightness of the views: $before at gamma 128, $after at gamma $raised"
[ "$after" -lt $((before * 92 / 100)) ] || fail "the second start is not darker ($after against $before)"
gamma_below()
{
    local g
    g=$(config_value gamma)
    [ -n "$g" ] && [ "$g" -lt "$1" ]
}
# Nine ticks or more of [; a slow look at the clock may add a few seconds, still above 128.
hold_for_match_time bracketleft 30
wait_until 60 "gamma on disk did not fall after [ was held" gamma_below "$raised"
wait_match_time 20
lowered=$(config_value gamma)
[ -n "$lowered" ] && [ "$lowered" -lt "$raised" ] && [ "$lowered" -gt 128 ] ||
    fail "[ on the second start gave gamma '$lowered'; expected a little below $raised"
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
