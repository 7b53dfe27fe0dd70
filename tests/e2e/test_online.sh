#!/bin/bash
# Online play: a host and a joining program on 127.0.0.1, each in its own window, through a relay that
# delays and loses datagrams; both hold keys, the host pauses the match, the joining player quits, and
# the two recordings are the same file and verify.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/online_lib.sh"

online_setup
as host set_config randommapsize 24 buildabase 1
# The joiner's own settings of the match do not count: the host's do.
as joiner set_config randommapsize 60 buildabase 0 lighting 1

note "the host waits for a player; the joiner comes through the relay (40 ms each way, 5 % lost)"
start_host --record host.qrx
start_relay 40 5
start_joiner "127.0.0.1:$RELAY_PORT" --record join.qrx
as host wait_ready 120
as joiner wait_ready 120
grep -q "Quarrix plays red online: input delay" "${SAVED[host_E2E_WORK]}/stdout.txt" || fail "the host does not say its delay"
grep -q "Quarrix plays blue online: input delay" "$JOIN_WORK/stdout.txt" || fail "the joiner does not say its delay"

note "both players hold keys for three seconds of the match"
as host press_keys w d Shift_L
as joiner press_keys Up Left Shift_R
as host wait_match_time 300
as host release_keys w d Shift_L
as joiner release_keys Up Left Shift_R
as joiner press_keys Down
as joiner wait_match_time 100
as joiner release_keys Down

note "the host pauses both; its window losing the focus leaves the pause standing, a press ends it"
as host hold_key Pause 0.2
as host wait_pause_notice
as joiner wait_pause_notice
paused_at=$(as joiner clock_now)
as host move_focus_away
sleep 1
[ "$(as joiner clock_now)" = "$paused_at" ] || fail "the pause ended when the host's window lost the focus"
as host hold_key Pause 0.2
as joiner wait_match_time 20

note "the joining player quits with Escape: both programs end"
as joiner quit_game
as joiner expect_status 0
as host wait_exit 60
as host expect_status 0
as host expect_message "The blue player left the match after tick"
as joiner expect_stderr "ticks into join.qrx."
as host expect_stderr "ticks into host.qrx."
cat "${SAVED[host_E2E_WORK]}/stdout.txt" "$JOIN_WORK/stdout.txt" "${SAVED[host_E2E_WORK]}/relay.txt"

note "the two recordings are one file, and it verifies"
cmp "${SAVED[host_E2E_WORK]}/host.qrx" "$JOIN_WORK/join.qrx" || fail "the two recordings differ"
# Each went through a temporary file of its own, renamed into place at the end.
for f in "${SAVED[host_E2E_WORK]}"/host.qrx.*.part "$JOIN_WORK"/join.qrx.*.part; do
    [ ! -e "$f" ] || fail "a temporary file is left: $f"
done
expect_verifies "${SAVED[host_E2E_WORK]}" host.qrx
expect_verifies "$JOIN_WORK" join.qrx
held=$(sed -n 's/.*keys held on \([0-9]*\) ticks.*/\1/p' "$JOIN_WORK/verify.txt")
[ -n "$held" ] && [ "$held" -ge 60 ] || fail "the recording holds keys on only '${held}' ticks"
ticks=$(sed -n 's/.*: \([0-9]*\) ticks in.*/\1/p' "$JOIN_WORK/verify.txt")
grep -q "The blue player left the match after tick $ticks\." "${SAVED[host_E2E_WORK]}/message.txt" ||
    fail "the host's message names another tick than the recordings' last ($ticks)"
note "ok"
