#!/bin/bash
# frame_cap: 0 (the default) draws as often as the machine allows; 1 draws one frame per tick at
# most, shown as a frame rate no higher than the tick rate, while the game clock runs as before.
. "$(dirname "$0")/lib.sh"

# Starts a match with the given frame_cap, waits until the status line shows the frame rate of a
# whole second, and sets FPS to it and ADVANCE to how far the clock went (in hundredths) over
# the next second; ends the game.
measure_match()
{
    set_config frame_cap "$1"
    start_game
    wait_ready
    local i first="" second
    FPS=""
    for i in $(seq 40); do
        screenshot "$E2E_WORK/cap.png"
        FPS=$(read_fps "$E2E_WORK/cap.png")
        first=$(read_clock "$E2E_WORK/cap.png")
        # The first second's count is partial; wait for a clock past two seconds.
        [ -n "$FPS" ] && [ -n "$first" ] && [ "$first" -ge 250 ] && break
        sleep 0.5
    done
    [ -n "$FPS" ] && [ -n "$first" ] || fail "no frame rate or clock on the status line"
    sleep 1
    screenshot "$E2E_WORK/cap.png"
    second=$(read_clock "$E2E_WORK/cap.png")
    [ -n "$second" ] || fail "no clock on the second screenshot"
    ADVANCE=$((second - first))
    hold_key Escape 0.3
    wait_exit 30
    expect_status 0
}

e2e_setup
for cap in 0 1; do
    measure_match "$cap"
    note "frame_cap $cap: $FPS frames in the last second, clock advanced $ADVANCE/100 s in about a second"
    [ "$ADVANCE" -gt 0 ] || fail "the clock stood still with frame_cap $cap"
    if [ "$cap" = 0 ]; then
        [ "$FPS" -gt 31 ] || fail "only $FPS frames a second without the cap"
    else
        [ "$FPS" -ge 1 ] && [ "$FPS" -le 31 ] || fail "$FPS frames a second with the cap at 30 ticks a second"
    fi
done
