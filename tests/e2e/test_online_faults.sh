#!/bin/bash
# Online play when things go wrong: another build is refused before play on both sides, a third player
# is told the match is full, and a joining program that stops is reported silent, then its tank is left
# to the computer while the host plays on; the host's recording verifies.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/online_lib.sh"

online_setup
host_dir=${SAVED[host_E2E_WORK]}

note "online options that cannot be used end with the usage line and status 2"
for args in "--host 0" "--host 65536" "--join" "--join host:port" "--host --join a" "--play a.qrx --host"; do
    status=0
    (cd "$host_dir" && "$QUARRIX_BIN" $args >usage_out.txt 2>usage_err.txt) || status=$?
    [ "$status" -eq 2 ] || fail "quarrix $args ended with status $status, not 2"
    grep -q '^       quarrix --host \[PORT\] | --join HOST\[:PORT\] \[--record FILE\]' "$host_dir/usage_err.txt" ||
        fail "quarrix $args printed no usage line"
done

note "online, --record refuses a name that is no regular file at once, as offline"
mkdir "$host_dir/dir"
for args in "--host --record dir" "--join 127.0.0.1:1 --record dir"; do
    status=0
    (cd "$host_dir" && timeout 20 "$QUARRIX_BIN" $args >refused_out.txt 2>refused_err.txt) || status=$?
    [ "$status" -eq 1 ] || fail "quarrix $args ended with status $status, not 1"
    grep -q "^Cannot write the recording dir: it is not a regular file but a directory.$" "$host_dir/refused_err.txt" ||
        fail "quarrix $args said: $(cat "$host_dir/refused_err.txt")"
done
[ -d "$host_dir/dir" ] && [ -z "$(ls -A "$host_dir/dir")" ] || fail "the refused directory was changed"

note "a program of another build joins: both refuse to play"
start_host --record host.qrx
"$QUARRIX_NET_PEER" --join "127.0.0.1:$HOST_PORT" 0123456789abcdef >"$host_dir/peer.txt" 2>&1 ||
    fail "net_peer was not refused: $(cat "$host_dir/peer.txt")"
grep -q "^refused: The other program plays another game.*different builds of Quarrix, not a network fault" \
    "$host_dir/peer.txt" || fail "the other build was told: $(cat "$host_dir/peer.txt")"
as host wait_exit 60
as host expect_status 1
as host expect_message "different builds of Quarrix, not a network fault"
as host expect_message "0123456789abcdef"
for f in "$host_dir"/host.qrx "$host_dir"/host.qrx.*.part; do
    [ ! -e "$f" ] || fail "a refused match left a recording: $f"
done

note "the joining program meets a host of another build"
peer_port=$(free_port) || exit 1
"$QUARRIX_NET_PEER" --host "$peer_port" 0123456789abcdef >"$host_dir/peer_host.txt" 2>&1 &
peer_pid=$!
wait_until 30 "net_peer waiting" grep -q "waiting on" "$host_dir/peer_host.txt"
start_joiner "127.0.0.1:$peer_port"
as joiner wait_exit 60
as joiner expect_status 1
as joiner expect_message "different builds of Quarrix, not a network fault"
wait "$peer_pid" || fail "net_peer as host: $(cat "$host_dir/peer_host.txt")"

note "host and joiner play; a third player is refused politely"
start_host --record host.qrx
start_joiner "127.0.0.1:$HOST_PORT"
as host wait_ready 120
as joiner wait_ready 120
"$QUARRIX_NET_PEER" --join "127.0.0.1:$HOST_PORT" 1 >"$host_dir/third.txt" 2>&1 ||
    fail "the third player was not refused: $(cat "$host_dir/third.txt")"
grep -q "^refused: The host's match is full: two players are in it already." "$host_dir/third.txt" ||
    fail "the third player was told: $(cat "$host_dir/third.txt")"

note "the joining program stops: the host says so, then plays on alone"
as host press_keys w
as host wait_match_time 100
as host release_keys w
kill -STOP "${SAVED[joiner_GAME_PID]}"
as host wait_until 60 "the host reporting the silent player" \
    grep -q "The blue player has been silent for 3 s" "$host_dir/stderr.txt"
as host wait_until 60 "the host leaving the blue tank to the computer" \
    grep -q "The blue player is gone at tick" "$host_dir/stderr.txt"
gone=$(sed -n 's/.*The blue player is gone at tick \([0-9]*\).*/\1/p' "$host_dir/stderr.txt")
as host wait_match_time 200
as host quit_game
as host expect_status 0
expect_verifies "$host_dir" host.qrx
ticks=$(sed -n 's/.*: \([0-9]*\) ticks in.*/\1/p' "$host_dir/verify.txt")
[ "$ticks" -gt "$((gone + 30))" ] || fail "the host played $ticks ticks, the peer gone at $gone"
note "ok"
