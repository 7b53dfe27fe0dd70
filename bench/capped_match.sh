#!/bin/bash
# The processor time a capped computer match takes on a 24-bit X display: the game's CPU (all its
# threads, from /proc) over SECONDS of a running match, its threads' context switches a second (the
# wake-ups, which do not depend on the machine's load) and the load average, RUNS times, with the
# median.  The match is the pinned computer recording played back (tests/replays/computer.qrx: a
# generated 50-tile map, base building, both tanks driven by the computer, lighting on), so every
# run shows the same ticks and frames.
#
# Usage: bench/capped_match.sh [--runs N] [--seconds S] [--size WxH] [--scale K] [--screen WxHxD]
#                              [--bin PATH] [--library-present]
# Defaults: 5 runs of 30 s, 640x480 at scale 1 on a 1400x1000x24 screen, ./quarrix.
# --library-present leaves the 15/16-bit screen and its conversion to the library.
set -eu
cd "$(dirname "$0")/.."

runs=5 seconds=30 size=640x480 scale=1 screen=1400x1000x24 bin=$PWD/quarrix library=""
recording=$PWD/tests/replays/computer.qrx
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --library-present) library=1; shift ;;
    *) echo "usage: $0 [--runs N] [--seconds S] [--size WxH] [--scale K] [--screen WxHxD] [--bin PATH] [--library-present]" >&2; exit 2 ;;
    esac
done
[ -x "$bin" ] || { echo "no game at $bin" >&2; exit 1; }

work=$(mktemp -d /tmp/quarrix-capped.XXXXXX)
xvfb="" game=""
cleanup()
{
    [ -n "$game" ] && kill "$game" 2>/dev/null && wait "$game" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -r 3>"$work/display" 2>/dev/null &
xvfb=$!
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(tr -dc 0-9 <"$work/display")"
ln -s "$PWD/data" "$work/data"
cat >"$work/quarrix.cfg" <<EOF
width = ${size%x*}
height = ${size#*x}
scale = $scale
sound = 0
frame_cap = 1
EOF
tick=$(getconf CLK_TCK)

# Prints "cpu% main_cpu% main_ctx/s other_ctx/s x_cpu%" of process $1 over $2 seconds: the process,
# its main thread (the game), the context switches a second of the main thread and of the others
# (the library's background and timer threads), and the X server's processor time meanwhile.
measure()
{
    local pid=$1 s=$2 t0 t1 c0 c1 x0 x1
    cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    threads() {
        for t in /proc/"$pid"/task/*; do
            awk '{ printf "%d ", $14 + $15 }' "$t/stat"
            awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { printf "%d\n", n }' "$t/status"
        done
    }
    c0=$(cpu "$pid"); x0=$(cpu "$xvfb"); t0=$(threads)
    sleep "$s"
    c1=$(cpu "$pid"); x1=$(cpu "$xvfb"); t1=$(threads)
    paste <(echo "$t0") <(echo "$t1") | awk -v c0="$c0" -v c1="$c1" -v x0="$x0" -v x1="$x1" -v hz="$tick" -v s="$s" '
        NF == 4 { d = ($4 - $2) / s; if (NR == 1) { main = d; main_cpu = ($3 - $1) } else other += d }
        END { printf "%.2f %.2f %d %d %.2f\n", (c1 - c0) * 100 / hz / s, main_cpu * 100 / hz / s, main, other, (x1 - x0) * 100 / hz / s }'
}

results=()
for run in $(seq "$runs"); do
    (cd "$work" && exec env ${library:+QUARRIX_LIBRARY_PRESENT=1} "$bin" --play "$recording" \
        >"$work/stdout.txt" 2>"$work/stderr.txt") &
    game=$!
    ready=""
    for i in $(seq 600); do
        if xdotool search --name '^Quarrix$' >/dev/null 2>&1; then ready=1; break; fi
        sleep 0.2
    done
    [ -n "$ready" ] || { echo "the match did not start:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
    sleep 5  # past the start of the match
    load=$(cut -d' ' -f1 /proc/loadavg)
    read -r cpu main_cpu main other x_cpu < <(measure "$game" "$seconds")
    echo "run $run: ${cpu}% of a core (main thread ${main_cpu}%); context switches a second: main thread $main, the library's threads $other; the X server ${x_cpu}%; load $load"
    results+=("$cpu")
    kill "$game"
    wait "$game" 2>/dev/null || true
    game=""
done
printf '%s\n' "${results[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "median of %d runs: %.2f%% of a core\n", NR, NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
