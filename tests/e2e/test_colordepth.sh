#!/bin/bash
# A 24-bit colour depth is refused before any window opens, with the hicolor message and a failure status.
. "$(dirname "$0")/lib.sh"

e2e_setup
set_config colordepth 24
start_game
saw_window=0
for i in $(seq 100); do
    game_running || break
    has_window && saw_window=1
    sleep 0.1
done
wait_exit 30
[ "$saw_window" -eq 0 ] || fail "a window was opened"
expect_status nonzero
expect_message "Engine supports only hicolor modes (that is: 15 or 16 bpp)."
expect_stderr "Engine supports only hicolor modes"
note "ok"
