#!/bin/bash
# On a 24-bit desktop the game opens a 32-bit screen and converts its frames itself: the window
# shows what the library's own conversion of a 15- or 16-bit screen would show, to the pixel.
# A paused match against the library's conversion of the F12 screenshot of the same frame, at
# 16 and 15 bits and at scale 1 and 2; the time-of-day dialog and the file selector against the
# game with the library presenting (QUARRIX_LIBRARY_PRESENT).
. "$(dirname "$0")/lib.sh"

: "${QUARRIX_PRESENT_ORACLE:=$QUARRIX_SOURCE/build/tests/present_oracle}"
[ -x "$QUARRIX_PRESENT_ORACLE" ] || fail "no present_oracle tool at $QUARRIX_PRESENT_ORACLE"

E2E_SCREEN=1400x1000x24
e2e_setup
mkdir -p "$E2E_WORK/pictures"

# Pixels where two pictures differ.
differing()
{
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# A paused match at DEPTH and SCALE: the window, apart from the pause notice's rows, is the
# library's conversion of the screenshot F12 saves of that frame as the pause ends.
check_match()
{
    local depth=$1 scale=$2 out="$E2E_WORK/pictures/match_$1_$2"
    set_config colordepth "$depth" scale "$scale"
    rm -f "$E2E_WORK"/shot*.pcx
    start_game
    wait_ready
    # Past the fade-in of the first 32 ticks, by the clock of the picture shrunk back.
    wait_until 120 "the match clock does not reach 1.5 s" clock_past "$scale" 150
    hold_key Pause 0.2
    wait_until 30 "no pause notice" notice_shown "$scale" "$out.png"
    # F12 held while Pause ends the pause: the tick that goes on saves the frame on the screen.
    press_keys F12
    hold_key Pause 0.2
    wait_until 60 "F12 saved no screenshot" test -f "$E2E_WORK/shot0000.pcx"
    release_keys F12
    quit_game
    expect_status 0
    "$QUARRIX_PRESENT_ORACLE" "$E2E_WORK/shot0000.pcx" "$depth" "$scale" "$out.ppm" || fail "present_oracle failed"
    local w=$((640 * scale)) h=$((480 * scale)) found
    [ "$(image_size "$out.png")" = "${w}x$h" ] || fail "the window is $(image_size "$out.png"), not ${w}x$h"
    # The notice stands on a black band of its own over the frame, in the rows the views leave
    # free for it: every pixel that differs must be white or black in the window and lie within
    # the band: the notice's columns and 8 pixels beside them, 16 rows (each times the scale).
    found=$(notice_pixels "$out.png" "$out.ppm" "$scale")
    note "$depth bits at scale $scale: $found"
    case $found in
    "0 pixels differ"* | *" differing pixels, all of them the notice's") ;;
    *) fail "the window is not the library's conversion at $depth bits, scale $scale" ;;
    esac
}

# Where the window WINDOW (at SCALE) differs from the library's picture ORACLE: "0 pixels differ",
# "N differing pixels, all of them the notice's" when each is white or black and all lie in one
# band of 16 x SCALE rows within the notice's band, or else a description of what differs.
notice_pixels()
{
    local window=$1 oracle=$2 scale=$3
    local text_w=$((33 * 8 * scale))
    local w=$((640 * scale)) h=$((480 * scale))
    paste -d' ' <(pixels "$window" "${w}x$h+0+0") <(pixels "$oracle" "${w}x$h+0+0") |
        awk -v band=$((16 * scale)) -v left=$(((w - text_w) / 2 - 8 * scale)) -v right=$(((w + text_w) / 2 + 8 * scale)) '
        {
            # "X Y R G B" of the window, then the same of the oracle
            if ($3 == $8 && $4 == $9 && $5 == $10) next
            n++
            if (($3 != 255 || $4 != 255 || $5 != 255) && ($3 != 0 || $4 != 0 || $5 != 0)) other++
            if ($1 < left || $1 >= right) outside++
            if (n == 1 || $2 < top) top = $2
            if (n == 1 || $2 > bottom) bottom = $2
        }
        END {
            if (!n) { print "0 pixels differ"; exit }
            if (other || outside || bottom - top >= band)
                printf "%d pixels differ (%d neither white nor black in the window, %d outside the notice'"'"'s band, rows %d to %d)\n", n, other, outside, top, bottom
            else
                printf "%d differing pixels, all of them the notice'"'"'s\n", n
        }'
}

# Succeeds when the match clock of the window, shrunk by SCALE, reads HUNDREDTHS or more.
clock_past()
{
    local now
    screenshot "$E2E_WORK/clock_scaled.png"
    convert "$E2E_WORK/clock_scaled.png" -sample "$((100 / $1))%" "$E2E_WORK/clock.png" || return 1
    now=$(read_clock "$E2E_WORK/clock.png")
    [ -n "$now" ] && [ "$now" -ge "$2" ]
}

# Succeeds when the window at SCALE shows the pause notice, white text across the notice's columns
# in the middle rows (the notice takes the row nearest the middle that the views' texts leave
# free); the picture is then in FILE.
notice_shown()
{
    local w=$((640 * $1)) h=$((480 * $1)) white
    screenshot "$2"
    white=$(convert "$2" -crop "$((33 * 8 * $1))x$((48 * $1))+$(((w - 33 * 8 * $1) / 2))+$((h / 2 - 24 * $1))" \
        -fill black +opaque white -fill white -opaque white -format '%[fx:round(mean*w*h)]' info:)
    [ "$white" -gt 100 ]
}

# The screen of a dialog, once it is drawn and its pixel at X Y is R,G,B, saved in FILE.
dialog_picture()
{
    local file=$1 x=$2 y=$3 colour=$4
    start_game
    wait_window
    wait_pixel 2 2 128,128,128
    wait_pixel "$x" "$y" "$colour"
    screenshot "$file"
    kill "$GAME_PID" 2>/dev/null
    wait_exit 30
}

check_match 16 1
check_match 16 2
check_match 15 1

set_config colordepth 16 scale 1 lighting 1
dialog_picture "$E2E_WORK/pictures/time_game.png" 169 261 255,255,255
export QUARRIX_LIBRARY_PRESENT=1
dialog_picture "$E2E_WORK/pictures/time_library.png" 169 261 255,255,255
unset QUARRIX_LIBRARY_PRESENT
n=$(differing "$E2E_WORK/pictures/time_game.png" "$E2E_WORK/pictures/time_library.png")
note "time-of-day dialog: $n pixels differ"
[ "$n" = 0 ] || fail "the time-of-day dialog differs from the library's picture"

set_config lighting 0 randommap 0
dialog_picture "$E2E_WORK/pictures/files_game.png" 320 240 255,255,255
export QUARRIX_LIBRARY_PRESENT=1
dialog_picture "$E2E_WORK/pictures/files_library.png" 320 240 255,255,255
unset QUARRIX_LIBRARY_PRESENT
n=$(differing "$E2E_WORK/pictures/files_game.png" "$E2E_WORK/pictures/files_library.png")
note "file selector: $n pixels differ"
[ "$n" = 0 ] || fail "the file selector differs from the library's picture"
note "ok"
