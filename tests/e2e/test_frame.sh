#!/bin/bash
# A few seconds of play, then an F12 screenshot: status line, both views filled, bottom lines, black strips.
. "$(dirname "$0")/lib.sh"

# Prints a value computed by ImageMagick's fx over a crop WxH+X+Y of the shot.
measure()
{
    convert "$SHOT" -crop "$1" +repage -format "%[fx:$2]" info: || fail "measuring $1"
}

# Succeeds when the awk comparison "A OP B" holds for the two numbers.
holds()
{
    awk -v a="$1" -v b="$3" "BEGIN { exit !(a $2 b) }"
}

e2e_setup
start_game
wait_ready
# Let the fade-in end and the red tank move a little.
wait_match_time 200
hold_for_match_time w 50
wait_match_time 100
press_keys F12
wait_until 60 "F12 saved no screenshot" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
game_running || fail "the game ended during play"
quit_game
expect_status 0

SHOT="$E2E_WORK/shot0000.pcx"
[ -f "$SHOT" ] || fail "no screenshot; files: $(ls "$E2E_WORK")"
[ "$(image_size "$SHOT")" = 640x480 ] || fail "screenshot is $(image_size "$SHOT")"

# The top line: white text on black at its left end, black at its right end.
top_white=$(measure 320x8+0+0 'mean*1000')
top_right=$(measure 280x8+360+0 'max(maxima.r, max(maxima.g, maxima.b))')
note "top line: text $top_white/1000, right end max $top_right"
holds "$top_white" '>' 20 || fail "no status line text at the top"
holds "$top_right" '<' 0.05 || fail "top strip is not black beyond the status line"

# Both views show the lit map: mostly not black, and not a single flat colour.
for view in left:320x456+0+8 right:320x456+320+8; do
    name=${view%%:*}
    crop=${view#*:}
    lit=$(convert "$SHOT" -crop "$crop" +repage -colorspace Gray -threshold 4% -format '%[fx:mean]' info:)
    spread=$(measure "$crop" 'standard_deviation')
    note "$name view: lit share $lit, spread $spread"
    holds "$lit" '>' 0.6 || fail "$name view is mostly black"
    holds "$spread" '>' 0.02 || fail "$name view is a flat colour"
done

# The bottom lines: red text under the left view, blue under the right one,
# black at the far ends of the strip.
red=$(measure 320x16+0+464 'maxima.r')
blue=$(measure 320x16+320+464 'maxima.b')
note "bottom lines: red $red, blue $blue"
holds "$red" '>' 0.9 || fail "no red player line at the bottom left"
holds "$blue" '>' 0.9 || fail "no blue player line at the bottom right"
for crop in 24x16+0+464 24x16+616+464; do
    ends=$(measure "$crop" 'max(maxima.r, max(maxima.g, maxima.b))')
    holds "$ends" '<' 0.05 || fail "bottom strip not black at $crop"
done
note "ok"
