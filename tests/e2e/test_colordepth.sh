#!/bin/bash
# A 24-bit colour depth is refused before any window opens, with the hicolor message and a failure status.
. "$(dirname "$0")/lib.sh"

e2e_setup
set_config colordepth 24
run_to_exit
[ "$SAW_WINDOW" -eq 0 ] || fail "a window was opened"
expect_status nonzero
expect_message "Engine supports only hicolor modes (that is: 15 or 16 bpp)."
expect_stderr "Engine supports only hicolor modes"
note "ok"
