#!/bin/bash
# Options from the time-of-day dialog: the volume changed with the arrow keys and a key bound by
# pressing it are in quarrix.cfg at once, every other line kept, and in effect in the match that
# follows (the newly bound quieter key lowers the volume from the value set in the options).
. "$(dirname "$0")/lib.sh"

e2e_setup
set_config lighting 1
echo "# the player's own note" >>"$E2E_WORK/quarrix.cfg"
cp "$E2E_WORK/quarrix.cfg" "$E2E_WORK/before.cfg"

# The options screen's dark blue background is up.
options_shown()
{
    colour_near "$(window_pixel 2 2)" 24,24,40
}

# Every line of the file before the options, in its order, with none but these keys added.
other_lines_kept()
{
    grep -v -e '^volume = ' -e '^key_quieter = ' "$E2E_WORK/quarrix.cfg" | cmp -s - "$E2E_WORK/before.cfg"
}

start_game
wait_time_dialog
# The Options button, left of Ok in the dialog centred in the 640x480 window.
x=$(((640 - 312) / 2 + 16 + 50))
y=$(((480 - 158) / 2 + 105 + 8))
# The library polls the buttons: the press is held long enough to be seen, and repeated while the
# dialog stays; the pointer is put on the button each time, as a window just made may still move.
for i in $(seq 10); do
    xdotool mousemove --window "$GAME_WINDOW" "$x" "$y" || fail "mouse to Options"
    xdotool mousedown 1 && sleep 0.3 && xdotool mouseup 1 || fail "click on Options"
    sleep 1
    options_shown && break
done
options_shown || fail "the Options button opened no options screen"
note "options screen up"

# The first line is the volume: thirty steps of 8 down from 255.  A harmless X between the Lefts:
# the library takes a release and a press of one key that a busy X server stamps with the same
# time for the key's own repeat, and drops both.
focus_game_window
xdotool key --delay 40 $(printf 'Left x %.0s' $(seq 30)) 2>>"$E2E_WORK/xdotool.log" || fail "Left"
wait_config volume 15 30

# The quieter key, fourth above the last line (the options key): Return, then the new key.
# A harmless X between the Ups, as between the Lefts above.
hold_key End 0.1
xdotool key --delay 40 Up x Up x Up x Up 2>>"$E2E_WORK/xdotool.log" || fail "Up"
hold_key Return 0.1
press_keys k
wait_config key_quieter K 30
release_keys k
other_lines_kept || fail "lines of quarrix.cfg changed: $(diff "$E2E_WORK/before.cfg" "$E2E_WORK/quarrix.cfg")"

# Escape leaves the options for the dialog; Return there starts the match at 02:00.
hold_key Escape 0.2
wait_time_dialog
hold_key Return 0.2
wait_ready
game_running || fail "the game ended after the dialog"

# In the match K lowers the volume by 2 a tick from 15 to 0; from 255 it would take four seconds
# of holding to come below 15.  The value is saved when K is let go, or at the latest when the game
# ends.
hold_for_match_time k 20
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
v=$(config_value volume)
[ "$v" -lt 15 ] || fail "K did not lower the volume from 15 (quarrix.cfg: $v)"
other_lines_kept || fail "lines of quarrix.cfg changed in the match"
note "ok (volume $v)"
