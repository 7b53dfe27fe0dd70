#!/bin/bash
# A short or missing datafile ends the game with a message naming the file, and a failure status.
. "$(dirname "$0")/lib.sh"

e2e_setup
private_data
# land.dat without its last tile.
rm "$E2E_WORK/data/land.dat"
cp "$QUARRIX_SOURCE/data/land.dat" "$E2E_WORK/data/land.dat"
last=$(dat "$E2E_WORK/data/land.dat" -l | awk '/- BMP/ {name=$4} END {print name}')
dat "$E2E_WORK/data/land.dat" -n0 -s1 -d "$last" >/dev/null || fail "cannot shorten land.dat"
start_game
wait_exit 30
expect_status nonzero
expect_message "data/land.dat: holds 105 objects, 106 needed."
expect_stderr "data/land.dat: holds 105 objects, 106 needed."

# A tile of the wrong size: replace the first tile by a 16x16 bitmap.
cp "$QUARRIX_SOURCE/data/land.dat" "$E2E_WORK/data/land.dat"
convert -size 16x16 xc:red "BMP3:$E2E_WORK/small.bmp"
first=$(dat "$E2E_WORK/data/land.dat" -l | awk '/- BMP/ {print $4; exit}')
(cd "$E2E_WORK" && dat data/land.dat -n0 -s1 -t BMP -a small.bmp >/dev/null && dat data/land.dat -n0 -s1 -d "$first" >/dev/null) \
    || fail "cannot change land.dat"
start_game
wait_exit 30
expect_status nonzero
expect_message "data/land.dat: object 105 is 16x16, not 32x32."

# No explosion frames at all.
cp "$QUARRIX_SOURCE/data/land.dat" "$E2E_WORK/data/land.dat"
rm "$E2E_WORK/data/explode.dat"
start_game
wait_exit 30
expect_status nonzero
expect_message "data/explode.dat: No such file or directory"
note "ok"
