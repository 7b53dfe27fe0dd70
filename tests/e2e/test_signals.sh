#!/bin/bash
# SIGTERM, SIGINT, SIGHUP and a SIGINT that came ignored end a match, and a match with the gamma key held,
# the normal way: status 128 + the signal, a line on standard error, no process left, quarrix.cfg whole.
. "$(dirname "$0")/lib.sh"

e2e_setup
# The player's file: a comment, CRLF ends, a line the game cannot read, a gamma of its own.
printf '; my settings\r\njusttext\r\ngamma = 120\r\n' >>"$E2E_WORK/quarrix.cfg"
cp "$E2E_WORK/quarrix.cfg" "$E2E_WORK/before.cfg"

# The file with its gamma line blanked, to compare the rest byte for byte.
without_gamma()
{
    sed 's/^gamma = [0-9]*\r$/gamma = N\r/' "$1"
}

# Signal name, signal number, how the game receives it (default or ignored).
for row in "TERM 15 default" "INT 2 default" "HUP 1 default" "INT 2 ignored"; do
    set -- $row
    sig=$1 number=$2 disposition=$3
    for scene in match gamma; do
        note "SIG$sig ($disposition) during the $scene"
        cp "$E2E_WORK/before.cfg" "$E2E_WORK/quarrix.cfg"
        [ "$disposition" = ignored ] && how="--ignore-signal=$sig" || how="--default-signal=$sig"
        # The row's premise: a program started this way gets the signal as the row says.
        (exec env "$how" sed -n 's/^SigIgn:\t*//p' /proc/self/status >"$E2E_WORK/ignored.txt") &
        wait $!
        ignored=$(cat "$E2E_WORK/ignored.txt")
        [ $((0x$ignored >> (number - 1) & 1)) = "$([ "$disposition" = ignored ] && echo 1 || echo 0)" ] ||
            fail "SIG$sig is not $disposition in a started program (ignored mask $ignored)"
        (cd "$E2E_WORK" && exec env "$how" "$QUARRIX_BIN" >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") &
        GAME_PID=$!
        GAME_WINDOW=""
        wait_ready
        [ "$scene" = gamma ] && press_keys bracketright
        # Ten ticks or more of the match, with the key held on each of them.
        [ "$scene" = gamma ] && wait_match_time 34 || wait_match_time 10
        pid=$GAME_PID
        kill -"$sig" "$GAME_PID"
        wait_exit 30
        expect_status $((128 + number))
        expect_stderr "Quarrix stopped by signal $number"
        ! grep -q "Shutting down Allegro" "$E2E_WORK/stderr.txt" || fail "the library's own handler ran"
        [ -z "$(pgrep -f "$E2E_WORK/quarrix.bin")" ] || fail "a game process is left: $(pgrep -af "$E2E_WORK/quarrix.bin")"
        [ ! -e "/proc/$pid" ] || fail "process $pid is left"
        [ "$(without_gamma "$E2E_WORK/quarrix.cfg")" = "$(without_gamma "$E2E_WORK/before.cfg")" ] ||
            fail "quarrix.cfg changed beyond its gamma line: $(od -c "$E2E_WORK/quarrix.cfg" | head -n 12)"
        g=$(config_value gamma)
        if [ "$scene" = gamma ]; then
            [ "$g" -gt 120 ] || fail "gamma on disk is $g, expected the held key's value above 120"
        else
            cmp -s "$E2E_WORK/quarrix.cfg" "$E2E_WORK/before.cfg" || fail "quarrix.cfg changed without a gamma key"
        fi
        ls -A "$E2E_WORK" | grep -q '^\.quarrix-write' && fail "a temporary file is left"
    done
done
note "ok"
