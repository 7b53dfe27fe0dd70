#!/bin/bash
# A match played the way a player does: the default map picked in the file selector, 14:00 chosen
# in the time-of-day dialog with the keyboard, the intro skipped with Escape; both tanks pass to the
# computer and are taken back with a key, the F3 overlay shows while held, pause freezes the
# picture, both tanks drive and fire, F12 saves screenshots, Escape ends with status 0.
. "$(dirname "$0")/lib.sh"

# Saves a picture of the window as NAME.png.
shot()
{
    screenshot "$E2E_WORK/$1.png"
}

# Pixels that differ between the pictures A and B inside CROP (WxH+X+Y).
changed()
{
    compare -metric AE -crop "$3" "$E2E_WORK/$1.png" "$E2E_WORK/$2.png" null: 2>&1 | cut -d' ' -f1
}

# Pure white pixels of picture NAME inside CROP.
white_pixels()
{
    convert "$E2E_WORK/$1.png" -crop "$2" +repage -fill black +opaque white -fill white -opaque white \
        -format '%[fx:round(mean*w*h)]' info:
}

# Succeeds when picture NAME, taken now, has more than N pure white pixels inside CROP.
white_above()
{
    shot "$1"
    [ "$(white_pixels "$1" "$2")" -gt "$3" ]
}

# Succeeds when picture NAME, taken now, has fewer than N pure white pixels inside CROP.
white_below()
{
    shot "$1"
    [ "$(white_pixels "$1" "$2")" -lt "$3" ]
}

# The two views of the 640x480 window, and the row of the take-over prompt in each
# (192 pixels of text centred in the view, at (456 - 8) / 2 below the view's top).
LEFT=320x456+0+8
RIGHT=320x456+320+8
LEFT_PROMPT=192x8+64+232
RIGHT_PROMPT=192x8+384+232

e2e_setup
set_config randommap 0 lighting 1 intro 1

start_game
wait_file_selector
pick_file ./data/default.bmp
wait_time_dialog
for i in 1 2 3 4 5 6; do
    hold_key Down 0.1
done
hold_key Return 0.1

wait_intro
# The intro waits for the key to be released before the match begins, so it may be held long.
hold_key Escape 1.5
# Played to its end the intro would take about 25 seconds.
wait_ready 15

note "untouched tanks pass to the computer after a second"
wait_until 60 "no take-over prompt over the left view" white_above computer "$LEFT_PROMPT" 150
wait_until 60 "no take-over prompt over the right view" white_above computer "$RIGHT_PROMPT" 150
left_prompt=$(white_pixels computer "$LEFT_PROMPT")
right_prompt=$(white_pixels computer "$RIGHT_PROMPT")
note "take-over prompts: left $left_prompt, right $right_prompt white pixels"
[ "$left_prompt" -gt 150 ] || fail "no take-over prompt over the left view"
[ "$right_prompt" -gt 150 ] || fail "no take-over prompt over the right view"

note "F3 shows the computer driver's data in the bottom-left corner while held"
# The map is 64x48 tiles: the distance map fills the last 48 rows of the left view, its text sits right of it.
press_keys F3
wait_until 60 "no debug overlay while F3 is held" white_above overlay 240x64+64+400 300
release_keys F3
overlay_on=$(white_pixels overlay 240x64+64+400)
wait_until 60 "the debug overlay stays after F3" white_below no_overlay 240x64+64+400 $((overlay_on / 4))
overlay_off=$(white_pixels no_overlay 240x64+64+400)
note "overlay text: $overlay_on white pixels with F3, $overlay_off without"
[ "$overlay_on" -gt 300 ] || fail "no debug overlay while F3 is held"
[ "$overlay_off" -lt $((overlay_on / 4)) ] || fail "the debug overlay stays after F3 ($overlay_off)"

note "pause: the picture stands still until Pause is pressed again"
shot running1
wait_match_time 100
shot running2
hold_key Pause 0.2
# The notice is white text across the middle rows of the screen.
wait_until 60 "no pause notice" white_above paused1 640x12+0+234 100
sleep 1.5
shot paused2
hold_key Pause 0.2
wait_match_time 100
shot resumed
moving=$(( $(changed running1 running2 "$LEFT") + $(changed running1 running2 "$RIGHT") ))
frozen=$(( $(changed paused1 paused2 "$LEFT") + $(changed paused1 paused2 "$RIGHT") ))
after=$(( $(changed paused2 resumed "$LEFT") + $(changed paused2 resumed "$RIGHT") ))
note "changed pixels: running $moving, paused $frozen, after the pause $after"
[ "$moving" -gt 1000 ] || fail "the computer-driven match does not move ($moving)"
[ "$frozen" -eq 0 ] || fail "the picture changed during the pause ($frozen pixels)"
[ "$after" -gt 1000 ] || fail "the match did not go on after the pause ($after)"

note "a key of each tank gives it back to its player"
hold_for_match_time w 20
wait_until 60 "the left prompt stays after w" white_below red_back "$LEFT_PROMPT" 20
[ "$(white_pixels red_back "$RIGHT_PROMPT")" -gt 150 ] || fail "w took the blue tank back too"
hold_for_match_time Up 20
wait_until 60 "the right prompt stays after Up" white_below both_back "$RIGHT_PROMPT" 20

note "both tanks drive and fire"
# Each turns its gun while it drives: where the computer left a tank against a wall, the camera
# still swings round with the gun.
wait_match_time 150
shot rest
press_keys w a Up Left Shift_L Shift_R
wait_match_time 120
shot driven
release_keys w a Up Left Shift_L Shift_R
left_moved=$(changed rest driven "$LEFT")
right_moved=$(changed rest driven "$RIGHT")
note "changed pixels while driving: left $left_moved, right $right_moved"
[ "$left_moved" -gt 20000 ] || fail "driving the red tank barely changed its view ($left_moved)"
[ "$right_moved" -gt 20000 ] || fail "driving the blue tank barely changed its view ($right_moved)"

note "F12 saves numbered screenshots of the frame"
press_keys F12
wait_until 60 "F12 saved no shot0000.pcx" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
wait_match_time 20
game_running || fail "the game ended during play"
[ "$(image_size "$E2E_WORK/shot0000.pcx")" = 640x480 ] || fail "shot0000.pcx is $(image_size "$E2E_WORK/shot0000.pcx")"
count=$(ls "$E2E_WORK" | grep -c '^shot[0-9][0-9][0-9][0-9]\.pcx$')
[ -f "$E2E_WORK/shot$(printf %04d $((count - 1))).pcx" ] || fail "screenshots not numbered from 0: $(ls "$E2E_WORK")"

quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
