#!/bin/bash
# Replays: a match recorded in the window with held keys and sound verifies headless (no window, no
# sound) and plays back to its end while the speed changes and the players' keys are held; options
# the game does not know are refused.
. "$(dirname "$0")/lib.sh"

e2e_setup

note "an unknown option, a missing file and an extra argument end with the usage line and status 2"
for args in "--bogus" "--play" "--record a.qrx b"; do
    status=0
    (cd "$E2E_WORK" && "$QUARRIX_BIN" $args >usage_out.txt 2>usage_err.txt) || status=$?
    [ "$status" -eq 2 ] || fail "quarrix $args ended with status $status, not 2"
    grep -q '^usage: quarrix \[--record FILE | --play FILE | --verify FILE | --export-map FILE.bmp\]' "$E2E_WORK/usage_err.txt" ||
        fail "quarrix $args printed no usage line"
done

note "recording: a small generated map at 08:00 with sound, both players holding keys"
set_config lighting 1 randommapsize 24 sound 1
capture_sound
start_game_with --record demo.qrx
wait_time_dialog
for i in 1 2 3 4; do
    hold_key Down 0.1
done
hold_key Return 0.1
wait_ready
hold_key w 1.0
press_keys Control_L d Up
sleep 0.8
release_keys Control_L d Up
hold_key Shift_L 0.4
press_keys Left Down
sleep 0.8
release_keys Left Down
wait_clock 700 60
hold_key Escape 0.3
wait_exit 30
expect_status 0
expect_stderr "ticks into demo.qrx."
[ -f "$E2E_WORK/demo.qrx" ] || fail "no demo.qrx after the recording"
[ ! -e "$E2E_WORK/demo.qrx.part" ] || fail "demo.qrx.part left behind"

note "verification without a display"
status=0
(cd "$E2E_WORK" && env -u DISPLAY "$QUARRIX_BIN" --verify demo.qrx >verify.txt 2>verify_err.txt) || status=$?
cat "$E2E_WORK/verify.txt" "$E2E_WORK/verify_err.txt"
[ "$status" -eq 0 ] || fail "--verify of the recording ended with status $status"
held=$(sed -n 's/.*keys held on \([0-9]*\) ticks.*/\1/p' "$E2E_WORK/verify.txt")
[ -n "$held" ] && [ "$held" -ge 30 ] || fail "the recording holds keys on only '${held}' ticks"

note "playback: the speed raised, the players' keys held, to the recording's end"
start_game_with --play demo.qrx
wait_ready
press_keys w Shift_L Up
hold_key KP_Add 1.0
release_keys w Shift_L Up
wait_exit 60
expect_status 0
expect_stderr "the match went as recorded at all"
expect_message "Thanks for playing Quarrix."
note "ok"
