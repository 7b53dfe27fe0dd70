#!/bin/bash
# scale = 0 on a 2000x1100 desktop picks 2: the 640x480 picture fills a 1280x960 window with every
# pixel a 2x2 block, and halved it is the game's own picture, its status line where it always is.
# The time-of-day dialog is drawn twice as large too, and the window takes the keyboard by itself.
. "$(dirname "$0")/lib.sh"

E2E_SCREEN=2000x1100x24
e2e_setup
set_config scale 0

# Succeeds when the window's picture is made of 2x2 blocks of one colour each and, halved, shows
# the match clock on its top line (once the fade-in has brightened it); a picture taken while the
# game was writing the window may tear between the two rows of a block, so the test looks again.
blocks_of_two()
{
    screenshot "$E2E_WORK/scaled.png"
    convert "$E2E_WORK/scaled.png" -sample 50% "$E2E_WORK/halved.png" || return 1
    convert "$E2E_WORK/halved.png" -sample 200% "$E2E_WORK/doubled.png" || return 1
    local diff
    diff=$(compare -metric AE "$E2E_WORK/scaled.png" "$E2E_WORK/doubled.png" null: 2>&1 | cut -d' ' -f1)
    [ "$diff" = 0 ] && [ -n "$(read_clock "$E2E_WORK/halved.png")" ]
}

start_game
wait_ready
size=$(xwininfo -id "$GAME_WINDOW" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
note "window $size"
[ "$size" = 1280x960 ] || fail "the window is $size, not 1280x960"
wait_until 120 "the picture is not made of 2x2 blocks showing the clock" blocks_of_two
[ "$(image_size "$E2E_WORK/halved.png")" = 640x480 ] || fail "the halved picture is $(image_size "$E2E_WORK/halved.png")"
# The picture is not one flat colour: the views and the status line hold many.
colours=$(identify -format '%k' "$E2E_WORK/halved.png")
[ "$colours" -gt 50 ] || fail "the picture holds only $colours colours"

# Screenshots stay the composed frame's size (the file appears whole, renamed into place).
press_keys F12
wait_until 60 "F12 saved no screenshot" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
[ "$(image_size "$E2E_WORK/shot0000.pcx")" = 640x480 ] || fail "the screenshot is $(image_size "$E2E_WORK/shot0000.pcx")"
quit_game
expect_status 0

# Succeeds while the keyboard focus is on the game's window or the window inside it that the
# library draws in.
window_has_focus()
{
    local f
    f=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ "$f" = "$GAME_WINDOW" ] || xwininfo -children -id "$GAME_WINDOW" | grep -qi "^ *$(printf '0x%x' "$f") "
}

# Succeeds when the window's picture is made of 2x2 blocks of one colour each.
dialog_in_blocks()
{
    screenshot "$E2E_WORK/dialog.png"
    convert "$E2E_WORK/dialog.png" -sample 50% -sample 200% "$E2E_WORK/dialog_doubled.png" || return 1
    [ "$(compare -metric AE "$E2E_WORK/dialog.png" "$E2E_WORK/dialog_doubled.png" null: 2>&1 | cut -d' ' -f1)" = 0 ]
}

note "the time-of-day dialog at scale 2"
set_config lighting 1
start_game
GAME_WINDOW=$(find_window '^quarrix' 60)
[ -n "$GAME_WINDOW" ] || fail "no game window"
# Away from the window the pointer gives it no keys: they reach it only by its focus.
xdotool mousemove 1990 1090
wait_until 30 "the game's window did not take the keyboard focus" window_has_focus
# The dialog, 312x158 in the middle of the 640x480 picture, is shown twice as large.
wait_pixel 4 4 128,128,128
wait_pixel $((2 * ((640 - 312) / 2 + 5))) $((2 * ((480 - 158) / 2 + 100))) 255,255,255
wait_until 60 "the dialog is not made of 2x2 blocks" dialog_in_blocks
# Return, sent to whichever window has the keyboard, confirms the hour.
xdotool keydown Return && sleep 0.2 && xdotool keyup Return || fail "Return"
wait_ready
quit_game
expect_status 0
note "ok"
