#!/bin/bash
# The time-of-day dialog: its hour sets the picture's brightness; Escape ends the program.
. "$(dirname "$0")/lib.sh"

# Mean brightness of the game window, 0 to 255.
brightness()
{
    screenshot "$E2E_WORK/$1.png"
    convert "$E2E_WORK/$1.png" -colorspace Gray -format '%[fx:int(255*mean)]' info:
}

# Share of the window's pixels brighter than a quarter, in percent.
lit_share()
{
    convert "$E2E_WORK/$1.png" -colorspace Gray -threshold 25% -format '%[fx:int(100*mean)]' info:
}

# The dialog sits in the middle of the 640x480 window; its Ok button's centre.
OK_X=$(((640 - 312) / 2 + 196 + 50))
OK_Y=$(((480 - 158) / 2 + 105 + 8))

e2e_setup
set_config lighting 1

# Ok with the mouse and the list untouched: 02:00, black except near lights.
start_game
wait_window
sleep 1
# The library polls the buttons, so the press is held long enough to be seen.
xdotool mousemove --window "$GAME_WINDOW" "$OK_X" "$OK_Y" || fail "mouse to Ok"
sleep 0.3
xdotool mousedown 1 && sleep 0.3 && xdotool mouseup 1 || fail "click on Ok"
# Past the fade-in, before the fighting can start (a destroyed tank flashes the light).
sleep 1.5
game_running || fail "the game ended after Ok"
night=$(brightness night)
night_lit=$(lit_share night)
note "02:00: brightness $night, lit $night_lit%"
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."

# Six steps down the list and Return: 14:00, neutral daylight.
start_game
wait_window
sleep 1
for i in 1 2 3 4 5 6; do
    hold_key Down 0.1
done
hold_key Return 0.1
sleep 1.5
game_running || fail "the game ended after choosing 14:00"
day=$(brightness day)
day_lit=$(lit_share day)
note "14:00: brightness $day, lit $day_lit%"
hold_key Escape 0.3
wait_exit 30
expect_status 0

[ "$night_lit" -gt 0 ] || fail "nothing is lit at 02:00 (the tanks' lights should show)"
[ "$night_lit" -lt 40 ] || fail "02:00 is not dark: $night_lit% of the picture is lit"
[ "$day_lit" -gt 70 ] || fail "14:00 is not bright: only $day_lit% of the picture is lit"
[ "$day" -gt $((night + 40)) ] || fail "14:00 ($day) is not much brighter than 02:00 ($night)"

# Escape in the dialog ends the program with the cancel message.
start_game
wait_window
sleep 1
hold_key Escape 0.2
wait_exit 30
expect_status nonzero
expect_message "I suggest you accidentally pressed the cancel button?"
note "ok"
