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

# Writes a 40x40-tile map image to FILE: green and yellow ground mixed at random (a fixed seed), so
# that every scroll of a view changes its picture; no turrets or walls; the red tank starts in the
# middle, facing the blue one down to the right, with room to drive and for its camera to follow.
textured_map()
{
    awk 'BEGIN {
        srand(7)
        print "P3\n40 40\n255"
        for (y = 0; y < 40; y++)
            for (x = 0; x < 40; x++) {
                if (x == 20 && y == 20) print "255 0 128"
                else if (x == 36 && y == 36) print "128 128 255"
                else print (rand() < 0.5 ? "0 255 0" : "255 255 128")
            }
    }' >"$E2E_WORK/textured.ppm" || fail "writing the map"
    convert "$E2E_WORK/textured.ppm" -type TrueColor "BMP3:$1" || fail "making the map image $1"
}

e2e_setup
set_config randommap 0
textured_map "$E2E_WORK/textured.bmp"
start_game
wait_file_selector
pick_file ./textured.bmp
# Both headlight keys held from the first tick, so that the computer drives neither tank and
# nothing but the red tank's own moves changes the left view.  Pressed right after the file
# selector's Return, they reach no dialog: the selector takes the Return first and the game
# empties the key buffer before the match.
press_keys z slash
wait_ready
# The camera comes to rest.
wait_match_time 200
shot rest1
wait_match_time 50
shot rest2
idle=$(left_view_change rest1 rest2)

hold_for_match_time w 100
shot driven
drive=$(left_view_change rest2 driven)

hold_for_match_time d 60
shot turned
turn=$(left_view_change driven turned)

hold_for_match_time Shift_L 20
shot fired
fire=$(left_view_change turned fired)
note "changed pixels: idle $idle, drive $drive, turn $turn, fire $fire"

game_running || fail "the game ended while driving"
release_keys z slash
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."

# A moving tank scrolls its view: far more changes than anything that moves by itself.
floor=$((idle * 3 + 2000))
[ "$drive" -gt "$floor" ] || fail "driving forward barely changed the view ($drive <= $floor)"
[ "$turn" -gt "$floor" ] || fail "turning the gun barely changed the view ($turn <= $floor)"
[ "$fire" -gt "$idle" ] || fail "firing changed nothing in the view ($fire <= $idle)"
note "ok"
