#!/bin/bash
# While F1 is held the match shows its help over the picture; let go, the picture is the match's again.
. "$(dirname "$0")/lib.sh"

# The help box at 640x480: 560 wide, 29 lines of 10 pixels and 16 more, centred; its frame is pale yellow.
HELP_TOP_X=320
HELP_TOP_Y=$(((480 - (29 * 10 + 16)) / 2))

help_gone()
{
    ! colour_near "$(window_pixel "$HELP_TOP_X" "$HELP_TOP_Y")" 255,255,96
}

e2e_setup
start_game
wait_ready
wait_match_time 20
help_gone || fail "the help's frame is on the screen before F1"
press_keys F1
wait_pixel "$HELP_TOP_X" "$HELP_TOP_Y" 255,255,96 60
# Its text: white and coloured letters on black inside the frame.
screenshot "$E2E_WORK/help.png"
lit=$(convert "$E2E_WORK/help.png" -crop 540x280+50+100 +repage -colorspace Gray -threshold 30% \
    -format '%[fx:round(mean*w*h)]' info:)
[ "$lit" -gt 2000 ] || fail "the help box holds no text ($lit lit pixels)"
release_keys F1
wait_until 30 "the help stays after F1 was let go" help_gone
quit_game
expect_status 0
note "ok"
