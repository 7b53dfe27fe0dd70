#!/bin/bash
# The red tank stands still while untouched and moves the left view when driven, turned and fired.
. "$(dirname "$0")/lib.sh"

# Pixels of the left view (320x456 at 0,8) that differ between two screenshots.
left_view_change()
{
    compare -metric AE -crop 320x456+0+8 "$E2E_WORK/$1.png" "$E2E_WORK/$2.png" null: 2>&1 | cut -d' ' -f1
}

shot()
{
    screenshot "$E2E_WORK/$1.png"
}

e2e_setup
start_game
wait_ready
# A short touch keeps the tank in the player's hands (the computer takes an
# untouched tank after a second); then let it and the camera come to rest.
hold_key w 0.3
sleep 2
shot rest1
sleep 0.5
shot rest2
idle=$(left_view_change rest1 rest2)

hold_key w 1.0
shot driven
drive=$(left_view_change rest2 driven)

hold_key d 0.6
shot turned
turn=$(left_view_change driven turned)

hold_key Shift_L 0.3
sleep 0.2
shot fired
fire=$(left_view_change turned fired)
note "changed pixels: idle $idle, drive $drive, turn $turn, fire $fire"

game_running || fail "the game ended while driving"
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."

# A moving tank scrolls its view: far more changes than anything that moves by itself.
floor=$((idle * 3 + 2000))
[ "$drive" -gt "$floor" ] || fail "driving forward barely changed the view ($drive <= $floor)"
[ "$turn" -gt "$floor" ] || fail "turning the gun barely changed the view ($turn <= $floor)"
[ "$fire" -gt "$idle" ] || fail "firing changed nothing in the view ($fire <= $idle)"
note "ok"
