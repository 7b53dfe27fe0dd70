#!/bin/bash
# Keys set by name in quarrix.cfg: a key bound twice is refused before any window opens; the
# two-player layout of docs/configuration.md, which leaves the right Shift and Ctrl keys unused,
# drives both tanks and lets both players fire at once, which the default keys cannot (under X11
# the right Shift key also reads as the left one, so red's fire is ignored while blue fires).
. "$(dirname "$0")/lib.sh"

# Pixels of a view (0 left, 1 right; 320x456 at y 8) that differ between two screenshots.
view_change()
{
    compare -metric AE -crop "320x456+$(($1 * 320))+8" "$E2E_WORK/$2.png" "$E2E_WORK/$3.png" null: 2>&1 | cut -d' ' -f1
}

shot()
{
    screenshot "$E2E_WORK/$1.png"
}

e2e_setup

note "a key bound twice"
set_config red_fire UP
line=$(grep -n '^red_fire' "$E2E_WORK/quarrix.cfg" | cut -d: -f1)
start_game
wait_exit 60
expect_status 1
expect_stderr "quarrix.cfg line $line: red_fire = UP: UP is the key of blue_forward already (by default)."
expect_message "quarrix.cfg line $line: red_fire = UP"
sed -i '/^red_fire/d' "$E2E_WORK/quarrix.cfg"

note "the two-player layout"
set_config randommap 0 blue_fire DEL blue_light END blue_hold PGDN
quiet_map "$E2E_WORK/quiet.bmp"
start_game
wait_file_selector
pick_file ./quiet.bmp
# Both headlight keys held from the first tick, so the computer drives neither tank: blue's is End
# now, and Slash, its default, is nobody's key.
press_keys z End
wait_ready
wait_match_time 200
shot rest1
wait_match_time 50
shot rest2
idle_left=$(view_change 0 rest1 rest2)
idle_right=$(view_change 1 rest1 rest2)

# Both fire in the same ticks: red with Left Shift, blue with Delete.
start=$(clock_now) || exit 1
press_keys Shift_L Delete
wait_clock $((start + 20))
shot firing
release_keys Shift_L Delete
fire_left=$(view_change 0 rest2 firing)
fire_right=$(view_change 1 rest2 firing)

hold_for_match_time Up 100
shot driven
drive_right=$(view_change 1 firing driven)
note "changed pixels: idle $idle_left / $idle_right, both firing $fire_left / $fire_right, blue driving $drive_right"

game_running || fail "the game ended while playing"
release_keys z End
quit_game
expect_status 0

[ "$fire_left" -gt "$idle_left" ] || fail "red did not fire while blue fired ($fire_left <= $idle_left)"
[ "$fire_right" -gt "$idle_right" ] || fail "blue did not fire with Delete ($fire_right <= $idle_right)"
[ "$drive_right" -gt $((idle_right * 3 + 2000)) ] || fail "blue did not drive with Up ($drive_right)"
note "ok"
