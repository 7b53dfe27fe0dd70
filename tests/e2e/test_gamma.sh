#!/bin/bash
# ] raises gamma and writes it to quarrix.cfg when let go, while the game runs; [ never takes it below 1.
. "$(dirname "$0")/lib.sh"

# Waits until gamma in quarrix.cfg compares (-gt, -eq) with VALUE; it is written when the key is let go.
wait_config_gamma()
{
    local i
    for i in $(seq 150); do
        g=$(config_value gamma)
        [ -n "$g" ] && [ "$g" "$1" "$2" ] && return 0
        sleep 0.2
    done
    fail "gamma on disk is '$g', expected $1 $2"
}

e2e_setup
start_game
wait_ready
# ] acts on every tick it is held; the value reaches the disk when the key is let go.
hold_for_match_time bracketright 30
wait_config_gamma -gt 128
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
wait_config_gamma -eq 1
quit_game
expect_status 0
note "ok"
