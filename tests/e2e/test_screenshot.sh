#!/bin/bash
# F12 saves the last frame as a 640x480 PCX under the next free number, once per press, and never overwrites a file.
. "$(dirname "$0")/lib.sh"

e2e_setup
# Two existing matches of shot*.* with a gap: counting alone would point at shot0002.pcx.
echo keep0 >"$E2E_WORK/shot0000.pcx"
echo keep2 >"$E2E_WORK/shot0002.pcx"
start_game
wait_ready
# Held for ten ticks and more: one screenshot.
press_keys F12
wait_until 60 "F12 saved no shot0003.pcx" test -f "$E2E_WORK/shot0003.pcx"
wait_match_time 34
release_keys F12
quit_game
expect_status 0
[ "$(cat "$E2E_WORK/shot0000.pcx")" = keep0 ] || fail "shot0000.pcx was overwritten"
[ "$(cat "$E2E_WORK/shot0002.pcx")" = keep2 ] || fail "shot0002.pcx was overwritten"
[ -f "$E2E_WORK/shot0003.pcx" ] || fail "no shot0003.pcx; files: $(ls "$E2E_WORK")"
[ "$(image_size "$E2E_WORK/shot0003.pcx")" = 640x480 ] || fail "shot0003.pcx is not 640x480"
[ "$(ls -A "$E2E_WORK" | grep -c shot)" = 3 ] || fail "a held F12 saved more than one file: $(ls "$E2E_WORK")"
note "ok"
