#!/bin/bash
# The time-of-day dialog: its hour sets the picture's brightness; Escape ends the program.
#
# The picture is measured on a quiet map without turrets while both players hold their headlight
# keys, so that neither tank moves, fires or passes to the computer: light left behind by moving
# beams, explosions and the white flash of a destroyed tank would otherwise pile up with time and
# make the share of lit pixels depend on how long the machine took to get there.
. "$(dirname "$0")/lib.sh"

# Share of the window's pixels brighter than a quarter, in percent.
lit_share()
{
    convert "$E2E_WORK/$1.png" -colorspace Gray -threshold 25% -format '%[fx:int(100*mean)]' info:
}

# Mean brightness of the window, 0 to 255.
brightness()
{
    convert "$E2E_WORK/$1.png" -colorspace Gray -format '%[fx:int(255*mean)]' info:
}

# Starts the game, picks the quiet map, waits for the time-of-day dialog.
start_at_dialog()
{
    start_game
    wait_file_selector
    pick_file ./quiet.bmp
    wait_time_dialog
}

# Both headlight keys held from before the match begins to the picture, so that the computer
# drives neither tank; the dialog's list and buttons take no letters, so they go past it.
hold_tanks()
{
    press_keys z slash
}

# Once the dialog is confirmed: a picture saved as NAME.png two seconds of play into the match,
# well past the fade-in and the first light passes, then Escape.
picture_of_match()
{
    wait_ready
    wait_match_time 200
    game_running || fail "the game ended after the dialog"
    screenshot "$E2E_WORK/$1.png"
    release_keys z slash
    quit_game
    expect_status 0
    expect_message "Thanks for playing Quarrix."
}

# The dialog sits in the middle of the 640x480 window; its Ok button's centre.
OK_X=$(((640 - 312) / 2 + 196 + 50))
OK_Y=$(((480 - 158) / 2 + 105 + 8))

e2e_setup
set_config lighting 1 randommap 0
quiet_map "$E2E_WORK/quiet.bmp"

note "Ok with the mouse and the list untouched: 02:00, black except near the tanks' lights"
start_at_dialog
hold_tanks
xdotool mousemove --window "$GAME_WINDOW" "$OK_X" "$OK_Y" || fail "mouse to Ok"
# The library polls the buttons, so the press is held long enough to be seen; a busy machine can
# still miss it, so the click is repeated while the dialog stays.
for i in $(seq 10); do
    xdotool mousedown 1 && sleep 0.3 && xdotool mouseup 1 || fail "click on Ok"
    sleep 1
    colour_near "$(window_pixel 2 2)" 128,128,128 || break
done
picture_of_match night
night=$(brightness night)
night_lit=$(lit_share night)
note "02:00: brightness $night, lit $night_lit%"

note "six steps down the list and Return: 14:00, neutral daylight"
start_at_dialog
hold_tanks
for i in 1 2 3 4 5 6; do
    hold_key Down 0.1
done
hold_key Return 0.1
picture_of_match day
day=$(brightness day)
day_lit=$(lit_share day)
note "14:00: brightness $day, lit $day_lit%"

[ "$night_lit" -gt 0 ] || fail "nothing is lit at 02:00 (the tanks' lights should show)"
[ "$night_lit" -lt 25 ] || fail "02:00 is not dark: $night_lit% of the picture is lit"
[ "$day_lit" -gt 70 ] || fail "14:00 is not bright: only $day_lit% of the picture is lit"
[ "$day" -gt $((night + 40)) ] || fail "14:00 ($day) is not much brighter than 02:00 ($night)"

note "Escape in the dialog ends the program with the cancel message"
start_at_dialog
hold_key Escape 0.2
wait_exit 30
expect_status nonzero
expect_message "I suggest you accidentally pressed the cancel button?"
note "ok"
