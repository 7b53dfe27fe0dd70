#!/bin/bash
# A match with a goal ends by itself: two computer tanks, the larger total after one minute of match
# time at raised speed, the end screen (named in the window's title, saved by F12), Return into a
# rematch that plays, Escape out with status 0.  The match was recorded: the recording ends with it,
# verifies, and plays back to the same end screen.
. "$(dirname "$0")/lib.sh"

# Holds keypad + (the speed rises on every tick it is held) until the window's title names the
# end of the match, and prints that title.
play_to_end()
{
    local window
    press_keys KP_Add
    window=$(find_window '^quarrix: (red wins|blue wins|a draw)$' 240)
    release_keys KP_Add
    [ -n "$window" ] || fail "no end screen named in the window's title"
    xdotool getwindowname "$GAME_WINDOW"
}

e2e_setup
set_config match_goal 3 goal_minutes 1
start_game_with --record goal.qrx
wait_ready
verdict=$(play_to_end) || exit 1
note "end screen: $verdict"
[ "$(match_clock)" = 5999 ] || fail "the clock does not stand at the minute's end: $(match_clock)"

press_keys F12
wait_until 60 "F12 saved no shot0000.pcx on the end screen" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
[ "$(image_size "$E2E_WORK/shot0000.pcx")" = 640x480 ] || fail "shot0000.pcx is not 640x480"
# The end screen's box: black in the middle of its table, framed in the winner's colour.
convert "$E2E_WORK/shot0000.pcx" "$E2E_WORK/end.png" || fail "reading shot0000.pcx"
[ "$(convert "$E2E_WORK/end.png" -crop 1x1+100+240 -depth 8 -format '%[fx:int(255*max(r,max(g,b)))]' info:)" -lt 8 ] ||
    fail "no end screen in the saved picture"

# F5 brings the speed back to normal while Return starts the rematch.
press_keys F5 Return
wait_ready 60
release_keys F5 Return
start=$(clock_now) || exit 1
[ "$start" -lt 5999 ] || fail "the rematch's clock reads $start"
wait_until 30 "the recording did not end with the first match" test -f "$E2E_WORK/goal.qrx"
wait_clock $((start + 100))
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
grep -q "Recorded 1800 ticks into goal.qrx" "$E2E_WORK/stderr.txt" || fail "the recording does not hold the match"

(cd "$E2E_WORK" && "$QUARRIX_BIN" --verify goal.qrx >verify.txt 2>&1) || fail "goal.qrx does not verify: $(cat "$E2E_WORK/verify.txt")"
note "$(cat "$E2E_WORK/verify.txt")"

note "playing the recording back to its end screen"
start_game_with --play goal.qrx
wait_ready
replayed=$(play_to_end) || exit 1
[ "$replayed" = "$verdict" ] || fail "the playback ends with '$replayed', the match ended with '$verdict'"
quit_game
expect_status 0
grep -q "the replay ended after tick 1800" "$E2E_WORK/stderr.txt" || fail "the playback did not reach its end"
note "ok"
