#!/bin/bash
# Pause stops the game with its notice, on a black band of its own, until Pause is pressed
# again, even when another window took the focus meanwhile; F12 saves a screenshot during the
# pause; Escape during the pause ends it normally.
. "$(dirname "$0")/lib.sh"

e2e_setup
start_game
wait_ready
wait_match_time 50
hold_key Pause 0.2
wait_pause_notice
# Another window taking the focus makes the library let go of every key, the toggled Pause too:
# the game stays paused (a second shows it), and the next press of Pause ends the pause.
paused_at=$(clock_now)
move_focus_away
sleep 1
[ "$(clock_now)" = "$paused_at" ] || fail "the pause ended when the window lost the focus"
hold_key Pause 0.2
# Running again: the match clock moves on.
wait_match_time 10
hold_key Pause 0.2
wait_pause_notice
# The notice's letters: the run of rows around the whitest row of the middle columns, which no
# other text reaches (it stands in the middle, or above or below the take-over prompts when they
# are there).  A run ends at two rows without white: a white explosion elsewhere in those columns
# is no part of it.
rows=$(convert "$E2E_WORK/paused.png" -crop 80x456+280+8 +repage -fill black +opaque white -fill white \
    -opaque white -compress none pbm:- | awk '
    NR > 2 { n = 0; for (i = 1; i <= NF; i++) if ($i == 0) n++; count[NR - 3 + 8] = n; if (n > best) { best = n; at = NR - 3 + 8 } }
    END {
        if (!best) exit
        top = at; while (count[top - 1] || count[top - 2]) top -= count[top - 1] ? 1 : 2
        bottom = at; while (count[bottom + 1] || count[bottom + 2]) bottom += count[bottom + 1] ? 1 : 2
        print top; print bottom
    }')
top=$(echo "$rows" | head -1)
bottom=$(echo "$rows" | tail -1)
note "the notice's letters on rows $top to $bottom"
[ -n "$top" ] && [ $((bottom - top)) -lt 8 ] || fail "the pause notice's letters are not on one line: rows $top to $bottom"
# The rows just above and below its letters are black across the notice: a band of its own.
for row in $((top - 3)) $((bottom + 3)); do
    lit=$(convert "$E2E_WORK/paused.png" -crop 272x1+184+$row +repage -colorspace Gray -threshold 5% \
        -format '%[fx:round(mean*w*h)]' info:)
    [ "$lit" -eq 0 ] || fail "$lit pixels of row $row beside the pause notice are not black"
done
press_keys F12
wait_until 60 "F12 saved no screenshot during the pause" test -f "$E2E_WORK/shot0000.pcx"
release_keys F12
# Escape during the pause ends the game.
quit_game
expect_status 0
expect_message "Thanks for playing Quarrix."
note "ok"
