#!/bin/bash
# What --record, --play and --verify do with every kind of path: a name that is no regular file is
# refused at once with status 1 and left as it was; a recording goes through a temporary file of its
# own, so a stale FIFO named FILE.part is never opened, a link's file is replaced with the link kept,
# and two games recording to one name both finish whole recordings, the later one replacing the
# earlier; a device or a FIFO given as a recording to read is refused without waiting.
. "$(dirname "$0")/lib.sh"

e2e_setup
cd "$E2E_WORK" || fail "no work directory"

# The names in the work directory other than the test's own files, sorted, on one line.
names()
{
    ls -A | grep -vxE 'bin|data|quarrix\.bin|quarrix\.cfg|display|xvfb\.log|message\.txt|std(out|err)[0-9]*\.txt|xdotool\.log|clock\.png' |
        sort | tr '\n' ' '
}

# Runs the game with OPTIONS, which must end before any window opens, within 20 s; sets GAME_STATUS.
run_refused()
{
    GAME_STATUS=0
    timeout 20 "$QUARRIX_BIN" "$@" >stdout.txt 2>stderr.txt || GAME_STATUS=$?
}

note "names that are no regular file are refused before the match"
mkdir dir
mkfifo fifo
ln -s dir dirlink
ln -s nowhere dangling
rows="dir|it is not a regular file but a directory
fifo|it is not a regular file but a FIFO
dirlink|it is a symbolic link to a directory
dangling|it is a symbolic link to nothing"
# A device node of its own (as /dev/null), where the test may make one.
if mknod null c 1 3 2>/dev/null; then
    rows="$rows
null|it is not a regular file but a device"
else
    note "no device node row: mknod is not allowed here"
fi
before=$(names)
while IFS='|' read -r path why; do
    run_refused --record "$path"
    [ "$GAME_STATUS" -eq 1 ] || fail "--record $path ended with status $GAME_STATUS, not 1"
    expect_stderr "Cannot write the recording $path: $why."
    [ "$(names)" = "$before" ] || fail "--record $path changed the folder: $(names), was $before"
done <<<"$rows"
[ -d dir ] && [ -p fifo ] && [ -L dirlink ] && [ -L dangling ] || fail "a refused path was changed"
[ ! -e nowhere ] || fail "the link to nothing was followed"

note "a read-only folder"
mkdir ro
if unshare -m sh -c 'mount -t tmpfs -o ro,size=64k tmpfs ro && exec "$0" --record ro/demo.qrx' "$QUARRIX_BIN" \
    >stdout.txt 2>stderr.txt; then
    fail "recording into a read-only folder ended with status 0"
elif grep -q "Cannot write the recording ro/demo.qrx: no file can be made in its folder ro: Read-only file system." stderr.txt; then
    note "refused on a read-only tmpfs"
else
    # Without a mount namespace root writes anywhere; a file-size limit fails the first write instead.
    note "no read-only mount here ($(tail -n 1 stderr.txt)); a file-size limit stands in for it"
    (ulimit -f 0 && exec "$QUARRIX_BIN" --record ro/demo.qrx >stdout.txt 2>stderr.txt) && fail "status 0 under a file-size limit"
    expect_stderr "Cannot write the recording ro/demo.qrx: File too large."
fi
[ -z "$(ls -A ro)" ] || fail "the read-only row left $(ls -A ro)"

note "reading: a device and a FIFO are refused at once"
for option in --verify --play; do
    for path in /dev/zero fifo; do
        start=$(date +%s%N)
        run_refused "$option" "$path"
        ms=$((($(date +%s%N) - start) / 1000000))
        [ "$GAME_STATUS" -eq 1 ] || fail "$option $path ended with status $GAME_STATUS, not 1"
        expect_stderr "Cannot read the recording $path: not a regular file but"
        note "$option $path refused in $ms ms"
    done
done

# Plays a short match in the game started last and ends it with Escape.
record_a_little()
{
    wait_ready
    wait_match_time 40
    quit_game
    expect_status 0
}

note "a stale FIFO named demo.qrx.part and a link to the recording's file"
echo "an older file" >older.qrx
ln -s older.qrx link.qrx
mkfifo link.qrx.part
start_game_with --record link.qrx
record_a_little
expect_stderr "ticks into link.qrx."
[ -L link.qrx ] && [ "$(readlink link.qrx)" = older.qrx ] || fail "the link was replaced"
[ -p link.qrx.part ] || fail "the stale FIFO was replaced"
"$QUARRIX_BIN" --verify link.qrx >verify.txt 2>&1 || fail "the recording through the link does not verify: $(cat verify.txt)"
ls older.qrx.*.part link.qrx.*.part >/dev/null 2>&1 && fail "a temporary file was left: $(names)"

note "two games record to the same name at once"
(exec "$QUARRIX_BIN" --record both.qrx >stdout1.txt 2>stderr1.txt) &
first_pid=$!
GAME_PID=$first_pid
wait_ready
first_window=$GAME_WINDOW
(exec "$QUARRIX_BIN" --record both.qrx >stdout2.txt 2>stderr2.txt) &
second_pid=$!
# The second window is the one that is not the first.
second_window=""
for i in $(seq 300); do
    second_window=$(xdotool search --onlyvisible --name '^Quarrix$' 2>/dev/null | grep -vx "$first_window" | head -n 1)
    [ -n "$second_window" ] && break
    kill -0 "$second_pid" 2>/dev/null || fail "the second game ended: $(tail -n 3 stderr2.txt)"
    sleep 0.2
done
[ -n "$second_window" ] || fail "no window of the second game"
GAME_PID=$second_pid GAME_WINDOW=$second_window
wait_match_time 40
GAME_PID=$first_pid GAME_WINDOW=$first_window
quit_game
expect_status 0
first_ticks=$(sed -n 's/^Recorded \([0-9]*\) ticks into both.qrx.$/\1/p' stderr1.txt)
GAME_PID=$second_pid GAME_WINDOW=$second_window
wait_match_time 10
quit_game
expect_status 0
second_ticks=$(sed -n 's/^Recorded \([0-9]*\) ticks into both.qrx.$/\1/p' stderr2.txt)
[ -n "$first_ticks" ] && [ -n "$second_ticks" ] || fail "a game did not report its recording: $first_ticks / $second_ticks"
"$QUARRIX_BIN" --verify both.qrx >verify.txt 2>&1 || fail "both.qrx does not verify: $(cat verify.txt)"
grep -q "^both.qrx: $second_ticks ticks" verify.txt || fail "both.qrx is not the later game's recording of $second_ticks ticks: $(cat verify.txt)"
ls both.qrx*.part >/dev/null 2>&1 && fail "a temporary file was left: $(names)"
note "ok"
