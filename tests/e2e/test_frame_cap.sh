#!/bin/bash
# frame_cap: 0 (the default) draws as often as the machine allows; 1 draws one frame per tick at
# most, shown as a frame rate no higher than the tick rate, while the game clock runs as before:
# over six seconds of the match, the ticks run are the ticks due in the time that passed.  Either
# way the library's own threads (X11 input, timers) wake a few hundred times a second at most, not
# a thousand, and the game's thread keeps the timer slack it started with.
. "$(dirname "$0")/lib.sh"

# Seconds since the epoch, to the millisecond.
now_ms()
{
    date +%s%3N
}

# The context switches so far of the game's threads other than its main one.
library_switches()
{
    local t n=0
    for t in /proc/"$GAME_PID"/task/*; do
        [ "${t##*/}" = "$GAME_PID" ] && continue
        n=$((n + $(awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status" 2>/dev/null || echo 0)))
    done
    echo "$n"
}

# Starts a match with the given frame_cap, waits until the status line shows the frame rate of a
# whole second and sets FPS to it; then sets FROM and TO to the match clock (hundredths) at two
# screenshots about six seconds of match time apart, and EARLIEST and LATEST to the least and
# the most real time (milliseconds) that can have passed between the two frames they show; ends
# the game.
measure_match()
{
    set_config frame_cap "$1"
    start_game
    wait_ready
    local i start0 end0 start1 end1 now
    FPS=""
    FROM=""
    for i in $(seq 60); do
        start0=$(now_ms)
        screenshot "$E2E_WORK/cap.png"
        end0=$(now_ms)
        FPS=$(read_fps "$E2E_WORK/cap.png")
        FROM=$(read_clock "$E2E_WORK/cap.png")
        # The first second's count is partial; wait for a clock past two seconds.
        [ -n "$FPS" ] && [ -n "$FROM" ] && [ "$FROM" -ge 250 ] && break
        sleep 0.5
    done
    [ -n "$FPS" ] && [ -n "$FROM" ] || fail "no frame rate or clock on the status line"
    SLACK=$(cat /proc/"$GAME_PID"/timerslack_ns)
    local switches0 switches1
    switches0=$(library_switches)
    TO=""
    while :; do
        game_running || fail "the game ended during the measurement"
        start1=$(now_ms)
        screenshot "$E2E_WORK/cap.png"
        end1=$(now_ms)
        now=$(read_clock "$E2E_WORK/cap.png")
        if [ -n "$now" ] && [ "$now" -ge $((FROM + 600)) ]; then
            TO=$now
            break
        fi
        [ $((start1 - start0)) -lt 120000 ] || fail "the clock does not reach $((FROM + 600)) in two minutes"
        sleep 0.2
    done
    switches1=$(library_switches)
    WAKES=$(((switches1 - switches0) * 1000 / (end1 - start0)))
    # A frame shown was drawn before its screenshot ended, and at most a frame (a tick, 34 ms)
    # before the screenshot began.
    EARLIEST=$((start1 - end0 - 34))
    LATEST=$((end1 - start0 + 34))
    hold_key Escape 0.3
    wait_exit 30
    expect_status 0
}

e2e_setup
for cap in 0 1; do
    measure_match "$cap"
    # The clock shows 100 hundredths for 30 ticks; a tick falls due every 39772 / 1193181 s.
    ran=$(((TO - FROM) * 3 / 10))
    note "frame_cap $cap: $FPS frames in the last second; $ran ticks run in $EARLIEST to $LATEST ms;" \
        "the library's threads woke $WAKES times a second"
    [ "$ran" -gt 0 ] || fail "the clock stood still with frame_cap $cap"
    # Napping a millisecond at a time they would wake a thousand times; with the slack lent at
    # start-up, at most every ninth millisecond when the cores are idle, at the kernel's 250 Hz
    # tick when they are busy.
    [ "$WAKES" -lt 600 ] || fail "the library's threads woke $WAKES times a second with frame_cap $cap"
    [ "$SLACK" = "$(cat /proc/$$/timerslack_ns)" ] || fail "the game's thread kept a timer slack of $SLACK ns"
    if [ "$cap" = 0 ]; then
        [ "$FPS" -gt 31 ] || fail "only $FPS frames a second without the cap"
    else
        [ "$FPS" -ge 1 ] && [ "$FPS" -le 31 ] || fail "$FPS frames a second with the cap at 30 ticks a second"
    fi
    # The ticks due in the time that passed, give or take the clock's hundredths (a tick or two).
    awk -v ran="$ran" -v lo="$EARLIEST" -v hi="$LATEST" 'BEGIN {
        period = 39772 / 1193181 * 1000
        low = int(lo / period) - 2; high = int(hi / period) + 2
        if (ran < low || ran > high) {
            printf "%d ticks run, %d to %d due\n", ran, low, high
            exit 1
        }
    }' || fail "the loop with frame_cap $cap ran other ticks than were due"
done
