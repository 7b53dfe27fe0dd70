# End-to-end helpers: run the real game in a 640x480 window on a private Xvfb display and drive it with xdotool.
#
# Usage in a test (bash):
#   . "$(dirname "$0")/lib.sh"
#   e2e_setup                      # Xvfb, temp dir with data link, default quarrix.cfg, stub xmessage
#   set_config sound 0 lighting 1  # optional: override or add configuration keys
#   start_game && wait_ready        # wait_window: any game window (intro, dialogs); wait_ready: the match runs
#   hold_key Escape 0.3
#   wait_exit 30
#   expect_status 0
#   expect_message "Thanks for playing Quarrix."
# Everything (game, Xvfb, temp dir) is cleaned up by an exit trap.  A failed
# check prints a reason and ends the test with status 1.
#
# Environment: QUARRIX_BIN (the game) and QUARRIX_SOURCE (the repository) are
# set by CTest; both default to the repository this file lives in.

set -u

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUARRIX_SOURCE:=$(cd "$E2E_LIB_DIR/../.." && pwd)}"
: "${QUARRIX_BIN:=$QUARRIX_SOURCE/quarrix}"
export ASAN_OPTIONS=detect_leaks=0
export UBSAN_OPTIONS=print_stacktrace=1

E2E_WORK=""        # the game's working directory (holds quarrix.cfg, data link, screenshots)
E2E_MESSAGE=""     # file that receives the closing message recorded by the stub xmessage
E2E_XVFB_PID=""    # the private X server
GAME_PID=""        # the running game
GAME_WINDOW=""     # X window id of the game
GAME_STATUS=""     # exit status of the game after wait_exit

# Prints a failure reason, the game's stderr and the message, and ends the test.
fail()
{
    echo "FAIL: $*" >&2
    if [ -n "$E2E_WORK" ] && [ -s "$E2E_WORK/stderr.txt" ]; then
        echo "--- game stderr (last lines):" >&2
        tail -n 20 "$E2E_WORK/stderr.txt" >&2
    fi
    if [ -n "$E2E_MESSAGE" ] && [ -f "$E2E_MESSAGE" ]; then
        echo "--- recorded message:" >&2
        cat "$E2E_MESSAGE" >&2
    fi
    exit 1
}

# Prints a progress note.
note()
{
    echo "e2e: $*"
}

# Kills the game and Xvfb and removes the temp dir; installed as the exit trap.
e2e_cleanup()
{
    if [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null; then
        kill -9 "$GAME_PID" 2>/dev/null
        wait "$GAME_PID" 2>/dev/null
    fi
    if [ -n "$E2E_XVFB_PID" ]; then
        kill "$E2E_XVFB_PID" 2>/dev/null
        wait "$E2E_XVFB_PID" 2>/dev/null
    fi
    if [ -n "$E2E_WORK" ] && [ -z "${E2E_KEEP:-}" ]; then
        rm -rf "$E2E_WORK"
    fi
}

# Starts a private Xvfb on a display it picks itself (-displayfd: no race with tests running elsewhere), exports DISPLAY.
start_xvfb()
{
    local file="$E2E_WORK/display" n="" i
    : >"$file"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -r 3>"$file" >"$E2E_WORK/xvfb.log" 2>&1 &
    E2E_XVFB_PID=$!
    for i in $(seq 150); do
        n=$(tr -dc 0-9 <"$file")
        [ -n "$n" ] && break
        kill -0 "$E2E_XVFB_PID" 2>/dev/null || fail "Xvfb ended: $(tail -n 3 "$E2E_WORK/xvfb.log")"
        sleep 0.1
    done
    [ -n "$n" ] || fail "Xvfb did not report its display"
    export DISPLAY=":$n"
    xdpyinfo >/dev/null 2>&1 || fail "cannot reach Xvfb on $DISPLAY"
}

# Writes the default test configuration into the working directory.
write_default_config()
{
    cat >"$E2E_WORK/quarrix.cfg" <<EOF
width = 640
height = 480
fullscreen = 0
sound = 0
intro = 0
lighting = 0
randommap = 1
EOF
}

# Sets configuration keys: set_config KEY VALUE [KEY VALUE ...]; replaces a key or appends it.
set_config()
{
    while [ $# -ge 2 ]; do
        local key=$1 value=$2
        shift 2
        if grep -q "^$key *=" "$E2E_WORK/quarrix.cfg"; then
            sed -i "s/^$key *=.*/$key = $value/" "$E2E_WORK/quarrix.cfg"
        else
            echo "$key = $value" >>"$E2E_WORK/quarrix.cfg"
        fi
    done
}

# Prints the value of a configuration key from the game's quarrix.cfg (empty when absent).
config_value()
{
    sed -n "s/^$1 *= *//p" "$E2E_WORK/quarrix.cfg" | tail -n 1 | tr -d '\r '
}

# Puts a stub xmessage first on PATH: it records its last argument in $E2E_MESSAGE and exits 101.
install_xmessage_stub()
{
    mkdir -p "$E2E_WORK/bin"
    E2E_MESSAGE="$E2E_WORK/message.txt"
    cat >"$E2E_WORK/bin/xmessage" <<EOF
#!/bin/sh
for last in "\$@"; do :; done
printf '%s' "\$last" >"$E2E_MESSAGE"
exit 101
EOF
    chmod +x "$E2E_WORK/bin/xmessage"
    export PATH="$E2E_WORK/bin:$PATH"
}

# Makes the temp dir (data link, default config, stub xmessage), starts Xvfb and the cleanup trap.
e2e_setup()
{
    [ -x "$QUARRIX_BIN" ] || fail "game binary $QUARRIX_BIN not found"
    [ -f "$QUARRIX_SOURCE/data/land.dat" ] || fail "generated data missing in $QUARRIX_SOURCE/data"
    E2E_WORK=$(mktemp -d /tmp/quarrix-e2e.XXXXXX)
    trap e2e_cleanup EXIT
    ln -s "$QUARRIX_SOURCE/data" "$E2E_WORK/data"
    write_default_config
    install_xmessage_stub
    start_xvfb
}

# Replaces the data link by a private directory of links to each data file, so a test can change single files.
private_data()
{
    rm "$E2E_WORK/data"
    mkdir "$E2E_WORK/data"
    local f
    for f in "$QUARRIX_SOURCE"/data/*; do
        ln -s "$f" "$E2E_WORK/data/$(basename "$f")"
    done
}

# Starts the game in the background in the working directory (stdout/stderr into files there).
start_game()
{
    (cd "$E2E_WORK" && exec "$QUARRIX_BIN" >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") &
    GAME_PID=$!
    note "game started (pid $GAME_PID)"
}

# Waits (at most SECONDS, default 30) for the game's visible window and stores it in GAME_WINDOW.
wait_window()
{
    local bound=${1:-30}
    GAME_WINDOW=$(timeout "$bound" xdotool search --sync --onlyvisible --name '^quarrix' 2>/dev/null | head -n 1)
    [ -n "$GAME_WINDOW" ] || fail "no game window within ${bound}s"
    # Focus it so that keys reach it whichever way they are sent.
    xdotool windowfocus --sync "$GAME_WINDOW" >/dev/null 2>&1 || true
    note "window $GAME_WINDOW"
}

# Waits (at most SECONDS, default 60) until the match runs: the window title turns from "Quarrix (loading)"
# to "Quarrix" when the main loop starts, so keys sent after this reach the match, not the loading screens.
wait_ready()
{
    local bound=${1:-60}
    GAME_WINDOW=$(timeout "$bound" xdotool search --sync --onlyvisible --name '^quarrix$' 2>/dev/null | head -n 1)
    [ -n "$GAME_WINDOW" ] || fail "the match did not start within ${bound}s"
    xdotool windowfocus --sync "$GAME_WINDOW" >/dev/null 2>&1 || true
    note "match running in window $GAME_WINDOW"
}

# Succeeds when the game has a visible window now.
has_window()
{
    xdotool search --onlyvisible --name '^quarrix' >/dev/null 2>&1
}

# Holds KEY (an X keysym name such as Escape, F12, bracketright, KP_Add) for SECONDS (default 0.2).
hold_key()
{
    local k=$1 t=${2:-0.2}
    xdotool keydown --window "$GAME_WINDOW" "$k" 2>>"$E2E_WORK/xdotool.log" || fail "keydown $k"
    sleep "$t"
    # The key may have closed the window (Escape): then there is nothing to release.
    if ! xdotool keyup --window "$GAME_WINDOW" "$k" 2>>"$E2E_WORK/xdotool.log"; then
        xdotool getwindowname "$GAME_WINDOW" >/dev/null 2>&1 && fail "keyup $k"
    fi
    return 0
}

# Succeeds while the game process is alive.
game_running()
{
    [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null
}

# Saves a picture of the game window into FILE (e.g. shot.png).
screenshot()
{
    import -window "$GAME_WINDOW" "$1" || fail "screenshot of window $GAME_WINDOW"
}

# Prints WIDTHxHEIGHT of an image file.
image_size()
{
    identify -format '%wx%h' "$1"
}

# Waits at most SECONDS (default 30) for the game to end and sets GAME_STATUS; kills it after the bound.
wait_exit()
{
    local bound=${1:-30} i
    for i in $(seq $((bound * 10))); do
        if ! kill -0 "$GAME_PID" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done
    if kill -0 "$GAME_PID" 2>/dev/null; then
        kill -9 "$GAME_PID" 2>/dev/null
        wait "$GAME_PID" 2>/dev/null
        GAME_PID=""
        fail "game still running after ${bound}s; killed"
    fi
    wait "$GAME_PID"
    GAME_STATUS=$?
    GAME_PID=""
    note "game ended with status $GAME_STATUS"
}

# Checks the game's exit status: expect_status 0, or expect_status nonzero.
expect_status()
{
    if [ "$1" = nonzero ]; then
        [ "$GAME_STATUS" -ne 0 ] || fail "expected a non-zero exit status, got 0"
    else
        [ "$GAME_STATUS" -eq "$1" ] || fail "expected exit status $1, got $GAME_STATUS"
    fi
}

# Checks that the recorded closing message contains TEXT (fixed string).
expect_message()
{
    [ -f "$E2E_MESSAGE" ] || fail "no closing message was shown"
    grep -qF -- "$1" "$E2E_MESSAGE" || fail "closing message lacks: $1"
}

# Checks that the game's standard error contains TEXT (fixed string).
expect_stderr()
{
    grep -qF -- "$1" "$E2E_WORK/stderr.txt" || fail "standard error lacks: $1"
}
