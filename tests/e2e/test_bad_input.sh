#!/bin/bash
# Nonsense settings and cut datafiles: the game either refuses them with a message and a failure
# status before any window opens, or keeps the values within their limits and plays.
. "$(dirname "$0")/lib.sh"

# Runs the game with the default test configuration plus KEY VALUE pairs and expects the refusal TEXT;
# settings are refused before any window opens (data is read later: before_window=0).
before_window=1
expect_refusal()
{
    local text=$1
    shift
    write_default_config
    set_config "$@"
    note "refused: $*"
    local attempt
    for attempt in 1 2; do
        rm -f "$E2E_MESSAGE"
        run_to_exit
        # A busy X server now and then refuses the library's connection: that start proves nothing.
        grep -q "Error initializing the Allegro library" "$E2E_WORK/stderr.txt" || break
        note "the library could not reach the X server; once more"
    done
    [ "$SAW_WINDOW" -eq 0 ] || [ "$before_window" -eq 0 ] || fail "a window was opened for: $*"
    expect_status nonzero
    # Standard error always carries the closing text; the message box is the X server's to show.
    expect_stderr "$text"
}

# Runs the game with the default test configuration plus KEY VALUE pairs; the match must start
# and end normally with Escape.
expect_play()
{
    write_default_config
    set_config "$@"
    note "plays: $*"
    start_game
    wait_ready 90
    wait_match_time 100
    game_running || fail "the game ended during the match with: $*"
    quit_game
    expect_status 0
    expect_message "Thanks for playing Quarrix."
}

e2e_setup

expect_refusal "The screen size -1x480 in quarrix.cfg is out of range: the width must be 320 to 4096" width -1
expect_refusal "The screen size 640x0 in quarrix.cfg is out of range" height 0
expect_refusal "The screen size 100000x480 in quarrix.cfg is out of range" width 100000
expect_refusal "Engine supports only hicolor modes" colordepth 0
expect_refusal "Engine supports only hicolor modes" colordepth -16

# Everything below the limits, then everything above them.
expect_play cache_size -1 cache_accuracy -9 gamma -5 randommapsize -3 random_variety -1 buildabase -7 sound 3
expect_play cache_size 2147483647 cache_accuracy 99 gamma 0 randommapsize 0 random_variety 99 buildabase 0
expect_play gamma 2147483647 randommapsize 99999 width 320 height 200

# Datafiles cut anywhere are refused by name before the library reads them.
private_data
before_window=0
for name in land explode; do
    size=$(stat -c %s "$QUARRIX_SOURCE/data/$name.dat")
    rm "$E2E_WORK/data/$name.dat"
    head -c $((size / 2)) "$QUARRIX_SOURCE/data/$name.dat" >"$E2E_WORK/data/$name.dat"
    expect_refusal "data/$name.dat: " sound 0
    grep -qE "data/$name.dat: (object [0-9]+ is cut short|holds [0-9]+ objects but ends after [0-9]+)\." \
        "$E2E_WORK/stderr.txt" || fail "the message does not say where $name.dat ends"
    rm "$E2E_WORK/data/$name.dat"
    ln -s "$QUARRIX_SOURCE/data/$name.dat" "$E2E_WORK/data/$name.dat"
done
note "ok"
