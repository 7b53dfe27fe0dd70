# End-to-end helpers: run the real game in a 640x480 window on a private Xvfb display and drive it with xdotool.
#
# Usage in a test (bash):
#   . "$(dirname "$0")/lib.sh"
#   e2e_setup                      # Xvfb, temp dir with data link, default quarrix.cfg, stub xmessage
#   set_config sound 0 lighting 1  # optional: override or add configuration keys
#   start_game && wait_ready        # wait_window: any game window (intro, dialogs); wait_ready: the match runs
#   wait_match_time 100             # one second of the match's own clock, however busy the machine
#   quit_game                       # Escape held until the game has ended
#   expect_status 0
#   expect_message "Thanks for playing Quarrix."
# Everything (game, Xvfb, temp dir) is cleaned up by an exit trap.  A failed
# check prints a reason and ends the test with status 1.
#
# The tests wait for conditions, never for a fixed time: the match's clock on the status line
# (ticks the game has really performed), a window, a pixel, a file, the process gone.  A key that
# the match must see is held until its clock shows that ticks have passed; so the tests hold on a
# machine whose cores are all busy.
#
# Environment: QUARRIX_BIN (the game), QUARRIX_SOURCE (the repository) and QUARRIX_SCREEN_PROBE
# (tests/e2e/screen_probe.c built) are set by CTest; they default to the repository this file
# lives in and its build/ directory.

set -u

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${QUARRIX_SOURCE:=$(cd "$E2E_LIB_DIR/../.." && pwd)}"
: "${QUARRIX_BIN:=$QUARRIX_SOURCE/quarrix}"
: "${QUARRIX_SCREEN_PROBE:=$QUARRIX_SOURCE/build/tests/screen_probe}"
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

# Prints a progress note with the seconds since the test began, which show where a slow test
# spends its time.
note()
{
    echo "e2e: [${SECONDS}s] $*"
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
# Its screen is 1024x768 at 24 bits unless E2E_SCREEN gives another (WIDTHxHEIGHTxDEPTH).
start_xvfb()
{
    local file="$E2E_WORK/display" n="" i
    : >"$file"
    Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1024x768x24}" -nolisten tcp -r 3>"$file" >"$E2E_WORK/xvfb.log" 2>&1 &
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

# Writes the default test configuration into the working directory.  frame_cap = 1 draws one
# frame per batch of ticks, the same pictures at the tick rate: an uncapped game keeps a core and
# its X server busy drawing frames nobody looks at, and makes every look at the window slow.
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
frame_cap = 1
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

# Succeeds when quarrix.cfg gives KEY the VALUE.
config_is()
{
    [ "$(config_value "$1")" = "$2" ]
}

# Waits up to SECONDS for quarrix.cfg to give KEY the VALUE, read afresh on every try (an argument
# such as "$(config_value KEY)" given to wait_until would be read once, before the wait).
wait_config()
{
    wait_until "$3" "$1 in quarrix.cfg did not become $2" config_is "$1" "$2"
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
    # A private copy of the game: a rebuild of the shared binary during the test cannot swap or
    # break the program between two starts.  A binary written in the last two seconds may still
    # be in the linker's hands, and a copy that differs from its source was taken mid-write.
    local i age copied=0
    for i in $(seq 60); do
        age=$(($(date +%s) - $(stat -c %Y "$QUARRIX_BIN")))
        if [ "$age" -ge 2 ] && cp "$QUARRIX_BIN" "$E2E_WORK/quarrix.bin" 2>/dev/null &&
            cmp -s "$QUARRIX_BIN" "$E2E_WORK/quarrix.bin"; then
            copied=1
            break
        fi
        sleep 1
    done
    [ "$copied" = 1 ] || fail "cannot take a settled copy of $QUARRIX_BIN"
    QUARRIX_BIN="$E2E_WORK/quarrix.bin"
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
    GAME_WINDOW=""
    note "game started (pid $GAME_PID)"
}

# Starts the game with OPTIONS in the working directory, as start_game does.
start_game_with()
{
    (cd "$E2E_WORK" && exec "$QUARRIX_BIN" "$@" >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.txt") &
    GAME_PID=$!
    GAME_WINDOW=""
    note "game started with $* (pid $GAME_PID)"
}

# Prints the id of the first visible window whose title matches PATTERN, waiting at most SECONDS.
# A single search can end early with an X error when a window goes away while it is being looked
# at, so the search is repeated until the bound; it gives up at once when the game has ended.
find_window()
{
    local pattern=$1 deadline=$(($(date +%s) + $2)) left id
    while :; do
        left=$((deadline - $(date +%s)))
        [ "$left" -gt 0 ] || return 0
        id=$(timeout "$left" xdotool search --sync --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        game_running || return 0
        sleep 0.2
    done
}

# Focuses the game window, so that keys reach it whichever way they are sent; a window that has
# the focus already is left alone: focusing it again would make the library let go of the keys
# held down in it.
focus_game_window()
{
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$GAME_WINDOW" ] && return 0
    timeout 5 xdotool windowfocus --sync "$GAME_WINDOW" >/dev/null 2>&1 || true
}

# Succeeds when another window than the game's has the keyboard focus.
focus_elsewhere()
{
    [ "$(xdotool getwindowfocus 2>/dev/null)" != "$GAME_WINDOW" ]
}

# Gives the keyboard focus to the root window, as when the player switches to another program,
# and waits until the game's window has lost it.
move_focus_away()
{
    xdotool windowfocus "$(xwininfo -root | awk '/Window id/ { print $4 }')"
    wait_until 10 "the focus did not leave the game" focus_elsewhere
}

# Waits (at most SECONDS, default 30) for the game's visible window and stores it in GAME_WINDOW.
wait_window()
{
    local bound=${1:-30}
    GAME_WINDOW=$(find_window '^quarrix' "$bound")
    [ -n "$GAME_WINDOW" ] || fail "no game window within ${bound}s"
    focus_game_window
    note "window $GAME_WINDOW"
}

# Waits (at most SECONDS, default 60) until the match runs: the window title turns from "Quarrix (loading)"
# to "Quarrix" when the main loop starts, so keys sent after this reach the match, not the loading screens.
wait_ready()
{
    local bound=${1:-60}
    GAME_WINDOW=$(find_window '^quarrix$' "$bound")
    [ -n "$GAME_WINDOW" ] || fail "the match did not start within ${bound}s"
    focus_game_window
    note "match running in window $GAME_WINDOW"
}

# Waits (at most SECONDS, default 60) until the intro plays: the window's title is "Quarrix (intro)"
# (a black loading screen looks like the intro's first moments), the screen is black at its corner
# and the white loading texts across the middle are gone.
wait_intro()
{
    local bound=${1:-60} i corner text
    [ -n "$GAME_WINDOW" ] || wait_window
    [ -n "$(find_window '^quarrix \(intro\)$' "$bound")" ] || fail "the intro did not start within ${bound}s"
    for i in $(seq $((bound * 2))); do
        game_running || fail "the game ended before the intro"
        screenshot "$E2E_WORK/intro_wait.png"
        corner=$(convert "$E2E_WORK/intro_wait.png" -crop 1x1+2+2 -depth 8 \
            -format '%[fx:int(255*max(r,max(g,b)))]' info:)
        text=$(convert "$E2E_WORK/intro_wait.png" -crop 640x24+0+232 +repage -fill black +opaque white \
            -fill white -opaque white -format '%[fx:round(mean*w*h)]' info:)
        if [ "$corner" -lt 8 ] && [ "$text" -eq 0 ]; then
            note "intro playing"
            return 0
        fi
        sleep 0.5
    done
    fail "the intro did not start within ${bound}s"
}

# Succeeds when the game has a visible window now.
has_window()
{
    xdotool search --onlyvisible --name '^quarrix' >/dev/null 2>&1
}

# Starts the game for a run that is to end by itself, watching up to 10 s for a window, and
# waits for its exit; SAW_WINDOW is 1 when a window was seen.
run_to_exit()
{
    local i
    start_game
    SAW_WINDOW=0
    for i in $(seq 100); do
        game_running || break
        has_window && SAW_WINDOW=1
        sleep 0.1
    done
    wait_exit 30
}

# Succeeds while the game's window is still shown.
window_shown()
{
    xwininfo -id "$GAME_WINDOW" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# Holds KEY (an X keysym name such as Escape, F12, bracketright, KP_Add) for SECONDS (default 0.2):
# for the dialogs, which read queued key presses.  The match reads its keys as levels once per tick:
# keys meant for it are held with hold_for_match_time, or pressed until what they do is seen.
hold_key()
{
    local k=$1 t=${2:-0.2}
    press_keys "$k"
    sleep "$t"
    release_keys "$k"
}

# Presses KEYS (X keysym names) and keeps them down until release_keys.  The window has the
# focus first: xdotool then presses the keys through the X server itself, which the library
# believes when it looks at the keyboard anew, where a key sent to the window alone could be
# forgotten.
press_keys()
{
    focus_game_window
    xdotool keydown --window "$GAME_WINDOW" "$@" 2>>"$E2E_WORK/xdotool.log" || fail "keydown $*"
}

# Releases KEYS pressed with press_keys.  A window that has closed meanwhile (the key ended the
# game or a dialog) has nothing left to release, which is no failure, but the server still holds the
# keys down, and a later press of them would make no key event: they are let go through the server.
# A release refused while the window is still shown is tried again.
release_keys()
{
    local i
    for i in 1 2 3 4 5; do
        # At once: a key held longer than meant acts on more ticks.
        if xdotool keyup --window "$GAME_WINDOW" "$@" 2>>"$E2E_WORK/xdotool.log"; then
            game_running || xdotool keyup "$@" 2>>"$E2E_WORK/xdotool.log"
            return 0
        fi
        if ! game_running || ! window_shown; then
            xdotool keyup "$@" 2>>"$E2E_WORK/xdotool.log"
            return 0
        fi
        sleep 0.2
    done
    fail "keyup $*"
}

# Runs COMMAND... every fifth of a second until it succeeds; after SECONDS fails saying WHAT.
wait_until()
{
    local bound=$1 what=$2 deadline
    shift 2
    deadline=$(($(date +%s) + bound))
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || fail "$what (waited ${bound}s)"
        sleep 0.2
    done
}

# Prints the top status line shown now as read_status_line does.  screen_probe reads the rows
# straight from the X server, a small part of what a screenshot and its decoding cost; without
# it (a test run by hand before a build) a screenshot is read.
status_line_now()
{
    [ -n "$GAME_WINDOW" ] || fail "the status line read before the game window was found"
    if [ -x "$QUARRIX_SCREEN_PROBE" ]; then
        "$QUARRIX_SCREEN_PROBE" status "$GAME_WINDOW" 2>/dev/null
    else
        screenshot "$E2E_WORK/clock.png"
        read_status_line "$E2E_WORK/clock.png"
    fi
}

# Prints the match clock shown now, in hundredths of a second; nothing while the top line cannot
# be read (before the fade-in has brightened it, or while another screen is up).
match_clock()
{
    status_line_now | clock_of_line
}

# Prints the match clock as soon as it can be read, waiting at most SECONDS (default 120).
# Call it as start=$(clock_now) || exit 1: a failure inside $(...) ends only the subshell.
clock_now()
{
    local bound=${1:-120} deadline now
    deadline=$(($(date +%s) + bound))
    while :; do
        game_running || fail "the game ended before its clock could be read"
        now=$(match_clock)
        if [ -n "$now" ]; then
            echo "$now"
            return 0
        fi
        [ "$(date +%s)" -lt "$deadline" ] || fail "the match clock could not be read in ${bound}s"
        sleep 0.2
    done
}

# Waits (at most SECONDS of real time, default 120) until the match clock reads HUNDREDTHS or more.
wait_clock()
{
    local want=$1 bound=${2:-120} deadline now=""
    deadline=$(($(date +%s) + bound))
    while :; do
        game_running || fail "the game ended while waiting for the clock to reach $want"
        now=$(match_clock)
        [ -n "$now" ] && [ "$now" -ge "$want" ] && return 0
        [ "$(date +%s)" -lt "$deadline" ] || fail "the match clock reads '$now', not $want, after ${bound}s"
        sleep 0.2
    done
}

# Waits until HUNDREDTHS more of the match have been played (30 ticks make 100).
wait_match_time()
{
    local start
    start=$(clock_now) || exit 1
    wait_clock $((start + $1))
}

# Holds KEY while the match plays HUNDREDTHS of its time, so that it acts on that many ticks at
# least (more on a busy machine: the release follows a look at the clock).
hold_for_match_time()
{
    local start
    start=$(clock_now) || exit 1
    press_keys "$1"
    wait_clock $((start + $2))
    release_keys "$1"
}

# Raises the logic rate to its top of 240 ticks a second, for a test that must play a long
# stretch of a match and does not depend on the rate: keypad plus acts on every tick it is held,
# and 210 ticks (about two seconds) take the rate there from the normal 30.  F5 restores 30.
full_speed()
{
    hold_for_match_time KP_Add 700
}

# Holds Escape until the game has ended (at most SECONDS, default 60), and collects its status.
quit_game()
{
    local bound=${1:-60} i
    press_keys Escape
    for i in $(seq $((bound * 10))); do
        game_running || break
        sleep 0.1
    done
    release_keys Escape
    wait_exit 30
}

# Writes a quiet 24x16-tile map image to FILE: meadow, a wall down column 9, no turrets; the red
# tank starts at tile (4, 8) facing the blue one at (20, 8).  Nothing happens on it unless a tank acts.
quiet_map()
{
    convert -size 24x16 'xc:rgb(0,255,0)' \
        -fill 'rgb(128,128,128)' -draw 'line 9,0 9,15' \
        -fill 'rgb(255,0,128)' -draw 'point 4,8' \
        -fill 'rgb(128,128,255)' -draw 'point 20,8' \
        -type TrueColor "BMP3:$1" || fail "making the map image $1"
}

# Sends the game's sound output (Allegro's ALSA driver) into the WAV file $SOUND_CAPTURE through a
# null device: 16-bit stereo at 44100 Hz behind a 44-byte header.  Call before start_game.
capture_sound()
{
    SOUND_CAPTURE="$E2E_WORK/sound.wav"
    cat >"$E2E_WORK/asound.conf" <<EOF
pcm.!default {
    type plug
    slave {
        pcm "capture"
        format S16_LE
        rate 44100
        channels 2
    }
}
pcm.capture {
    type file
    slave.pcm {
        type null
    }
    file "$SOUND_CAPTURE"
    format "wav"
}
EOF
    export ALSA_CONFIG_PATH="$E2E_WORK/asound.conf"
}

# Peak amplitude (0 to 1) of raw 16-bit stereo samples at 44100 Hz in FILE; with CHANNEL 1 or 2
# only the left or the right channel.
peak()
{
    local remix=""
    [ -n "${2:-}" ] && remix="remix $2"
    sox -t raw -r 44100 -e signed -b 16 -c 2 -L "$1" -n $remix stat 2>&1 |
        sed -n 's/^Maximum amplitude: *//p'
}

# Succeeds while the game process is alive.
game_running()
{
    [ -n "$GAME_PID" ] && kill -0 "$GAME_PID" 2>/dev/null
}

# Saves a picture of the game window into FILE (e.g. shot.png).
screenshot()
{
    # Without a window id import would wait for a click on a window: never.
    [ -n "$GAME_WINDOW" ] || fail "screenshot before the game window was found"
    timeout 30 import -window "$GAME_WINDOW" "$1" || fail "screenshot of window $GAME_WINDOW"
}

# Prints the colour of the window's pixel at X Y as "R,G,B" (0 to 255 each).
window_pixel()
{
    if [ -x "$QUARRIX_SCREEN_PROBE" ]; then
        "$QUARRIX_SCREEN_PROBE" pixel "$GAME_WINDOW" "$1" "$2" 2>/dev/null
        return 0
    fi
    timeout 20 import -window "$GAME_WINDOW" -crop "1x1+$1+$2" +repage -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info: 2>/dev/null
}

# Waits (at most SECONDS, default 60) until the window's pixel at X Y is R,G,B give or take 8 per
# component (the 16-bit screen rounds colours): the way to know that a screen of the loading road
# (the file selector, the time-of-day dialog) is drawn and takes the mouse and the keys.
wait_pixel()
{
    local x=$1 y=$2 want=$3 bound=${4:-60} i got=""
    [ -n "$GAME_WINDOW" ] || wait_window
    for i in $(seq $((bound * 5))); do
        game_running || fail "the game ended while waiting for $want at $x,$y"
        got=$(window_pixel "$x" "$y")
        colour_near "$got" "$want" && return 0
        sleep 0.2
    done
    fail "the pixel at $x,$y is $got, not $want, after ${bound}s"
}

# Succeeds when the colours A and B ("R,G,B") differ by at most 8 in every component.
colour_near()
{
    awk -v a="$1" -v b="$2" 'BEGIN {
        if (split(a, p, ",") != 3 || split(b, q, ",") != 3) exit 1
        for (i = 1; i <= 3; i++) if (p[i] - q[i] > 8 || q[i] - p[i] > 8) exit 1
    }'
}

# Waits until the centred time-of-day dialog is drawn on its grey screen.
wait_time_dialog()
{
    wait_pixel 2 2 128,128,128
    wait_pixel 169 261 255,255,255
    note "time-of-day dialog up"
}

# Waits until the map file selector is drawn on its grey screen (its path field sits at the centre).
wait_file_selector()
{
    wait_pixel 2 2 128,128,128
    wait_pixel 320 240 255,255,255
    note "file selector up"
}

# Replaces the file selector's path field with PATH and confirms with Return.
pick_file()
{
    # The selector shows the game's first path, ./data/default.bmp, made absolute: the working
    # directory's path and 17 characters.  A few presses more clear it; one press too few would
    # leave a path the game refuses, never a wrong map.
    local presses=$((${#E2E_WORK} + 17 + 8))
    xdotool key --window "$GAME_WINDOW" End 2>>"$E2E_WORK/xdotool.log"
    xdotool key --window "$GAME_WINDOW" --delay 15 $(printf 'BackSpace %.0s' $(seq $presses)) \
        2>>"$E2E_WORK/xdotool.log" || fail "clearing the path field"
    xdotool type --window "$GAME_WINDOW" --delay 80 "$1" 2>>"$E2E_WORK/xdotool.log" || fail "typing $1"
    sleep 0.3
    hold_key Return 0.2
}

# Prints the top status line in FILE (a screenshot) as text: digits, colons and spaces, "?" for any
# other character.  The line is the library's 8x8 font, white on black, from x = 0; its cells are
# matched against the glyphs of the digits and the colon.
read_status_line()
{
    convert "$1" -crop 640x8+0+0 +repage -colorspace Gray -threshold 50% -compress none pbm:- | awk '
        BEGIN {
            split("0:7ccedef6e6c67c00 1:307030303030fc00 2:78cc0c3860ccfc00 3:78cc0c380ccc7800 " \
                  "4:1c3c6cccfe0c1e00 5:fcc0f80c0ccc7800 6:3860c0f8cccc7800 7:fccc0c1830303000 " \
                  "8:78cccc78cccc7800 9:78cccc7c0c187000 ::0018180000181800", g, " ")
            for (i in g) glyph[substr(g[i], 3)] = substr(g[i], 1, 1)
            hex = "0123456789abcdef"
        }
        NR == 1 { next }
        NR == 2 { w = $1; next }
        { for (i = 1; i <= NF; i++) bits = bits $i }
        END {
            # PBM: 1 is black; the text is white.
            for (c = 0; c * 8 + 8 <= w; c++) {
                key = ""
                for (y = 0; y < 8; y++) {
                    v = 0
                    for (x = 0; x < 8; x++) v = v * 2 + (substr(bits, y * w + c * 8 + x + 1, 1) == "0")
                    key = key substr(hex, int(v / 16) + 1, 1) substr(hex, v % 16 + 1, 1)
                }
                line = line ((key in glyph) ? glyph[key] : (key == "0000000000000000" ? " " : "?"))
            }
            print line
        }'
}

# Waits (at most SECONDS, default 30) until the pause notice, white text across the middle columns, is on the
# screen.  It stands in the middle, or above or below the take-over prompts, which never reach these columns.
wait_pause_notice()
{
    local bound=${1:-30} white=0 deadline
    deadline=$(($(date +%s) + bound))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        game_running || fail "the game ended while waiting for the pause notice"
        screenshot "$E2E_WORK/paused.png"
        white=$(convert "$E2E_WORK/paused.png" -crop 80x456+280+8 -fill black +opaque white -fill white \
            -opaque white -format '%[fx:round(mean*w*h)]' info:)
        [ "$white" -gt 60 ] && return 0
        sleep 0.2
    done
    fail "no pause notice on the screen within ${bound}s ($white white pixels)"
}

# Prints the game clock of a status line read from standard input in hundredths of a second.
clock_of_line()
{
    awk '
        match($0, /[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/) {
            t = substr($0, RSTART, 8)
            print (substr(t, 1, 2) * 6000 + substr(t, 4, 2) * 100 + substr(t, 7, 2))
        }'
}

# Prints the game clock of the top status line in FILE (a screenshot) in hundredths of a second.
read_clock()
{
    read_status_line "$1" | clock_of_line
}

# Prints the frame rate of the last second, the first number of the status line in FILE.
read_fps()
{
    read_status_line "$1" | awk 'match($0, /[0-9]+/) { print substr($0, RSTART, RLENGTH) }'
}

# Prints every pixel of picture FILE inside CROP (WxH+X+Y) as a line "X Y R G B" (0 to 255 each),
# row by row, X and Y counted from the crop's corner: a small part of what the image tools' own
# text listing of the pixels costs.
pixels()
{
    convert "$1" -crop "$2" +repage -depth 8 rgb:- | od -An -v -tu1 -w3 |
        awk -v w="${2%%x*}" '{ print (NR - 1) % w, int((NR - 1) / w), $1, $2, $3 }'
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
