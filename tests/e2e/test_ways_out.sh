#!/bin/bash
# One way out always works and every end is the normal one or a clear message: the quit key must be
# one that ordinary keyboards have and ends the game from the pause, whose notice stays clear of the
# take-over prompts; a short press of Escape while the game loads ends it; a scale too large for the
# desktop is reduced and the window's memory stays bounded; a window destroyed by another program
# ends the game as a close does; a lost X display ends it with status 1 and a line saying so, the
# changed gamma saved and the recording finished.
. "$(dirname "$0")/lib.sh"

e2e_setup

note "a quit key of another keyboard is refused before any window opens"
set_config key_quit UNKNOWN8
start_game
wait_exit 60
expect_status 1
expect_stderr "key_quit = UNKNOWN8: ordinary keyboards have no UNKNOWN8 key, and the key that quits must be one they have"

note "the bound quit key ends the game from the pause; the pause notice stays clear of the prompts"
set_config key_quit Q randommap 0
quiet_map "$E2E_WORK/quiet.bmp"
start_game
wait_file_selector
pick_file ./quiet.bmp
wait_ready
# Nobody touches a key: after 32 ticks the computer drives both tanks and both views show the prompt.
wait_match_time 200
hold_key Pause 0.2
wait_pause_notice
# The notice on its black band: the rows of the middle columns that are all black or white (white
# pixels of an explosion or a lit wall are on no black band), with white letters among them.  That
# the band keeps clear of the prompts and every other text is the unit tests' matter and
# test_pause.sh's.
band_letters=$(pixels "$E2E_WORK/paused.png" 256x456+192+8 | awk '
    { black = $3 == 0 && $4 == 0 && $5 == 0; white = $3 == 255 && $4 == 255 && $5 == 255
      if (!black && !white) bad[$2] = 1; if (white) lit[$2] = 1; rows[$2] = 1 }
    END { for (r in rows) if (!bad[r] && lit[r]) c++; print c + 0 }')
note "rows of white letters on the notice's band: $band_letters"
[ "$band_letters" -ge 5 ] || fail "the pause notice is not on a band of its own"
press_keys q
wait_exit 30
release_keys q
expect_status 0
expect_message "Thanks for playing Quarrix."
sed -i '/^key_quit/d' "$E2E_WORK/quarrix.cfg"

note "a short press of Escape while the game loads ends it"
set_config randommap 1 randommapsize 1024 lighting 0
# Loading is over when the match has begun: the window then has the game's own title (without
# lighting there is no dialog to meet the press).  While the program closes, the library names the
# window after the program again or the window is gone.
loading_over()
{
    ! game_running || [ "$(xdotool getwindowname "$GAME_WINDOW" 2>/dev/null)" = "Quarrix" ]
}
for try in 1 2 3; do
    start_game
    GAME_WINDOW=$(find_window '^quarrix \(loading\)$' 60)
    [ -n "$GAME_WINDOW" ] || fail "no loading window"
    focus_game_window
    hold_key Escape 0.1
    # The press ends the game while it loads; if loading ends and the game goes on, the press came
    # too late (or a busy X server gave it to no window yet): again.
    wait_until 120 "the game neither ended nor finished loading" loading_over
    if ! game_running; then
        wait_exit 60
        expect_status 0
        expect_message "Thanks for playing Quarrix."
        break
    fi
    note "the press did not end the loading (title '$(xdotool getwindowname "$GAME_WINDOW" 2>/dev/null)'); again"
    quit_game
    [ "$try" -lt 3 ] || fail "three presses did not end the loading"
done

note "a scale too large for the desktop is reduced, and the window's memory stays bounded"
set_config randommapsize 50 width 4096 height 4096 scale 4
start_game
wait_ready
size=$(xwininfo -id "$GAME_WINDOW" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = 4096x4096 ] || fail "the window is $size, not 4096x4096"
peak=$(awk '/^VmHWM:/ { print int($2 / 1024) }' "/proc/$GAME_PID/status")
note "window $size, peak memory $peak MB"
[ "$peak" -lt 400 ] || fail "the game took $peak MB"
quit_game
expect_status 0
expect_stderr "quarrix.cfg: scale = 4 makes a 16384x16384 window, larger than the desktop (1024x768); the game uses scale 1."
set_config width 640 height 480 scale 1

note "a window destroyed by another program ends the game as its close button does"
start_game
wait_ready
xdotool windowclose "$GAME_WINDOW" 2>>"$E2E_WORK/xdotool.log" || fail "xdotool windowclose"
wait_exit 30
expect_status 0
expect_message "Thanks for playing Quarrix."
grep -q "X Error" "$E2E_WORK/stderr.txt" && fail "an X error was reported"

note "a lost display: status 1 and a line, the gamma saved, the recording finished"
start_game_with --record lost.qrx
wait_ready
before=$(config_value gamma)
# The gamma key is still held when the display goes: only the way out can save the new value.
press_keys bracketleft
wait_match_time 30
kill "$E2E_XVFB_PID"
wait "$E2E_XVFB_PID" 2>/dev/null
E2E_XVFB_PID=""
wait_exit 30
expect_status 1
expect_stderr "Quarrix lost its X display"
grep -q "X Error\|X connection to" "$E2E_WORK/stderr.txt" && fail "Xlib's own message was printed"
expect_stderr "ticks into lost.qrx."
after=$(config_value gamma)
note "gamma $before before, $after after"
[ -n "$after" ] && [ "$after" != "${before:-128}" ] || fail "the changed gamma was not saved: '$after'"
(cd "$E2E_WORK" && env -u DISPLAY "$QUARRIX_BIN" --verify lost.qrx >verify.txt 2>&1) ||
    fail "the recording of the lost display does not verify: $(cat "$E2E_WORK/verify.txt")"
note "ok"
