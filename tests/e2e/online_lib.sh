# Online end-to-end helpers: a host and a joining program, each in a directory and on an Xvfb of its own.
#
# Usage in a test (bash), after sourcing lib.sh:
#   online_setup                       # e2e_setup for the host, a second directory and display for the joiner
#   start_host --record host.qrx       # --host on a free port (HOST_PORT); waits until it waits for a player
#   start_relay 40 5                   # udp_relay on RELAY_PORT toward HOST_PORT: 40 ms each way, 5 % lost
#   start_joiner 127.0.0.1:$RELAY_PORT --record join.qrx
#   as host wait_ready; as joiner press_keys Up   # lib.sh's functions, on one program or the other
# The exit trap stops the joiner, its display and the relay, then does what lib.sh's does.

JOIN_WORK=""
JOIN_XVFB_PID=""
RELAY_PID=""
HOST_PORT=""
RELAY_PORT=""
# Each program's lib.sh variables, swapped in by `as`.
declare -A SAVED

online_cleanup()
{
    if [ -n "${SAVED[joiner_GAME_PID]:-}" ] && kill -0 "${SAVED[joiner_GAME_PID]}" 2>/dev/null; then
        kill -CONT "${SAVED[joiner_GAME_PID]}" 2>/dev/null
        kill -9 "${SAVED[joiner_GAME_PID]}" 2>/dev/null
        wait "${SAVED[joiner_GAME_PID]}" 2>/dev/null
    fi
    if [ -n "${SAVED[host_GAME_PID]:-}" ] && kill -0 "${SAVED[host_GAME_PID]}" 2>/dev/null; then
        kill -9 "${SAVED[host_GAME_PID]}" 2>/dev/null
        wait "${SAVED[host_GAME_PID]}" 2>/dev/null
    fi
    if [ -n "$RELAY_PID" ]; then
        kill "$RELAY_PID" 2>/dev/null
        wait "$RELAY_PID" 2>/dev/null
    fi
    if [ -n "$JOIN_XVFB_PID" ]; then
        kill "$JOIN_XVFB_PID" 2>/dev/null
        wait "$JOIN_XVFB_PID" 2>/dev/null
    fi
    [ -n "$JOIN_WORK" ] && [ -z "${E2E_KEEP:-}" ] && rm -rf "$JOIN_WORK"
    e2e_cleanup
}

save_as()
{
    local who=$1 v
    for v in GAME_PID GAME_WINDOW GAME_STATUS E2E_WORK E2E_MESSAGE DISPLAY PATH; do
        SAVED[${who}_$v]=${!v}
    done
}

load_as()
{
    local who=$1 v
    for v in GAME_PID GAME_WINDOW GAME_STATUS E2E_WORK E2E_MESSAGE DISPLAY PATH; do
        printf -v "$v" '%s' "${SAVED[${who}_$v]}"
    done
    export DISPLAY PATH
}

# Runs COMMAND... with lib.sh's variables of the host or the joiner: as host|joiner COMMAND...
as()
{
    local who=$1 status=0
    shift
    load_as "$who"
    "$@" || status=$?
    save_as "$who"
    return $status
}

online_setup()
{
    e2e_setup
    trap online_cleanup EXIT
    save_as host
    # The joiner: a directory with its own configuration, message stub and display.
    JOIN_WORK=$(mktemp -d /tmp/quarrix-e2e-join.XXXXXX)
    ln -s "$QUARRIX_SOURCE/data" "$JOIN_WORK/data"
    local host_work=$E2E_WORK host_xvfb=$E2E_XVFB_PID
    E2E_WORK=$JOIN_WORK
    write_default_config
    PATH=${PATH#"$host_work/bin:"}
    install_xmessage_stub
    start_xvfb
    JOIN_XVFB_PID=$E2E_XVFB_PID
    E2E_XVFB_PID=$host_xvfb
    GAME_PID=""
    GAME_WINDOW=""
    save_as joiner
    load_as host
    note "host in $host_work on ${SAVED[host_DISPLAY]}, joiner in $JOIN_WORK on ${SAVED[joiner_DISPLAY]}"
}

# A port number for this test that nothing listens on now (UDP), from 20000 up.
free_port()
{
    local p tries
    for tries in $(seq 50); do
        p=$((20000 + (RANDOM * 7 + $$) % 30000))
        if ! grep -qi ":$(printf '%04X' "$p") " /proc/net/udp 2>/dev/null; then
            echo "$p"
            return 0
        fi
    done
    fail "no free UDP port found"
}

# Starts the host with --host on a free port and OPTIONS; waits until it waits for a player.
start_host()
{
    local tries
    for tries in 1 2 3; do
        HOST_PORT=$(free_port) || exit 1
        as host start_game_with --host "$HOST_PORT" "$@"
        as host wait_until 60 "the host waiting for a player" host_settled
        grep -q "waits for a player on UDP port $HOST_PORT" "${SAVED[host_E2E_WORK]}/stdout.txt" && return 0
        # Another program took the port between the look and the start: another one.
        as host wait_exit 30
    done
    fail "the host could not wait for a player"
}

host_settled()
{
    grep -q "waits for a player" "$E2E_WORK/stdout.txt" 2>/dev/null || ! game_running
}

# Starts the relay toward the host: each way DELAY_MS later, LOSS percent lost.
start_relay()
{
    local tries
    for tries in 1 2 3; do
        RELAY_PORT=$(free_port) || exit 1
        "$QUARRIX_UDP_RELAY" "$RELAY_PORT" "$HOST_PORT" "$1" "$2" 1 2>"${SAVED[host_E2E_WORK]}/relay.txt" &
        RELAY_PID=$!
        sleep 0.2
        kill -0 "$RELAY_PID" 2>/dev/null && return 0
        wait "$RELAY_PID" 2>/dev/null
        RELAY_PID=""
    done
    fail "the relay could not start: $(cat "${SAVED[host_E2E_WORK]}/relay.txt")"
}

# Starts the joining program with --join ADDRESS and OPTIONS.
start_joiner()
{
    local address=$1
    shift
    as joiner start_game_with --join "$address" "$@"
}

# Fails unless FILE (in the host's or the joiner's directory) verifies; prints the verdict.
expect_verifies()
{
    local dir=$1 file=$2 status=0
    (cd "$dir" && env -u DISPLAY "$QUARRIX_BIN" --verify "$file" >verify.txt 2>verify_err.txt) || status=$?
    cat "$dir/verify.txt" "$dir/verify_err.txt"
    [ "$status" -eq 0 ] || fail "--verify $file ended with status $status"
}
