#!/bin/sh
# `quarrix --export-map`: the real program writes the generated map without a display (no window
# can open), the same file for a set seed, and ends with status 1 and a message when it cannot.
set -eu
game=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'seed = 4242\nrandommapsize = 24\nrandom_variety = 5\n' >quarrix.cfg

fail() { echo "FAIL: $*" >&2; exit 1; }

status=0
env -u DISPLAY "$game" --export-map first.bmp >out.txt 2>err.txt || status=$?
[ "$status" -eq 0 ] || fail "status $status: $(cat err.txt)"
grep -qx 'Wrote the generated map of seed 4242 (24 x 24 tiles) into first.bmp.' out.txt ||
    fail "unexpected output: $(cat out.txt)"
env -u DISPLAY "$game" --export-map second.bmp >/dev/null 2>&1 || fail "second export"
cmp -s first.bmp second.bmp || fail "the same seed wrote two different maps"
[ "$(head -c 2 first.bmp)" = BM ] || fail "not a BMP file"

mkfifo pipe.bmp
status=0
env -u DISPLAY "$game" --export-map pipe.bmp >/dev/null 2>err.txt || status=$?
[ "$status" -eq 1 ] || fail "a FIFO: status $status"
grep -q 'Cannot write the map into pipe.bmp: it is not a regular file but a FIFO.' err.txt ||
    fail "a FIFO: $(cat err.txt)"
[ -p pipe.bmp ] || fail "the FIFO was replaced"
echo "export_map: ok"
