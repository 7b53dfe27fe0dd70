#!/bin/bash
# ] raises gamma and writes it to quarrix.cfg while the game runs; [ never takes it below 1.
. "$(dirname "$0")/lib.sh"

e2e_setup
start_game
wait_ready
# ] acts on every tick it is held: hold it until the value on disk has risen.
gamma_raised()
{
    g=$(config_value gamma)
    [ -n "$g" ] && [ "$g" -gt 128 ]
}
press_keys bracketright
wait_until 60 "gamma on disk did not rise above 128 while ] was held" gamma_raised
release_keys bracketright
wait_match_time 20
g=$(config_value gamma)
game_running || fail "the game ended early"
quit_game
expect_status 0
[ "$(config_value gamma)" = "$g" ] || fail "gamma changed at exit: $(config_value gamma), was $g"

# A configured gamma of 0 counts as 1, and [ stops there.
set_config gamma 0
start_game
wait_ready
hold_for_match_time bracketleft 30
[ "$(config_value gamma)" = 1 ] || fail "gamma after [ from 0 is '$(config_value gamma)', expected 1"
quit_game
expect_status 0
note "ok"
