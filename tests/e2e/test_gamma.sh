#!/bin/bash
# ] raises gamma and writes it to quarrix.cfg while the game runs; [ never takes it below 1.
. "$(dirname "$0")/lib.sh"

e2e_setup
start_game
wait_ready
hold_key bracketright 0.3
sleep 0.3
g=$(config_value gamma)
[ -n "$g" ] && [ "$g" -gt 128 ] || fail "gamma on disk after ] is '$g', expected above 128"
game_running || fail "the game ended early"
hold_key Escape 0.3
wait_exit 30
expect_status 0
[ "$(config_value gamma)" = "$g" ] || fail "gamma changed at exit: $(config_value gamma), was $g"

# A configured gamma of 0 counts as 1, and [ stops there.
set_config gamma 0
start_game
wait_ready
hold_key bracketleft 0.3
sleep 0.3
[ "$(config_value gamma)" = 1 ] || fail "gamma after [ from 0 is '$(config_value gamma)', expected 1"
hold_key Escape 0.3
wait_exit 30
expect_status 0
note "ok"
