#!/usr/bin/env bash
# A second launch with a launch link hands it to the running instance and ends: the running
# instance acknowledges the ticket to the local service in lower case, and stays the only one.
# Runs through tests/env/with-keyring.sh (a home of its own) and with-service.sh.
# Usage: launch_link.sh APP_EXECUTABLE
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
export QT_QPA_PLATFORM=offscreen
export VORNIC_ORIGIN="$VORNIC_TEST_ORIGIN"  # read by development builds only
tickets() {
    curl -sf --cacert "$VORNIC_TEST_CA" "$VORNIC_TEST_ORIGIN/__admin/state" |
        python3 -c 'import json, sys; print(",".join(t["ticket"] for t in json.load(sys.stdin)["tickets"]))'
}

"$app" >>"$log" 2>&1 &
app_pid=$!
wait_for 10 listening || fail "the first instance did not start"

ticket=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
timeout 10 "$app" "vornic-recorder://open/$ticket" >>"$log" 2>&1 ||
    fail "the second launch did not end by itself (status $?)"
kill -0 "$app_pid" 2>/dev/null || fail "the running instance ended"

for _ in $(seq 100); do
    [[ "$(tickets)" == "${ticket,,}" ]] && break
    sleep 0.1
done
[[ "$(tickets)" == "${ticket,,}" ]] || fail "acknowledged tickets: '$(tickets)', wanted ${ticket,,}"

# A launch without a link only brings the running window forward; it acknowledges nothing.
timeout 10 "$app" >>"$log" 2>&1 || fail "a plain second launch did not end by itself"
[[ "$(tickets)" == "${ticket,,}" ]] || fail "a plain launch acknowledged '$(tickets)'"

# A launch by an update waits for the running instance to end instead of handing over to it,
# then becomes the one that later launches reach.
"$app" --after-update >>"$log" 2>&1 &
second=$!
pids+=("$second")
# While it waits it holds the lock under which launches decide.
for _ in $(seq 100); do
    compgen -G "$XDG_RUNTIME_DIR/*.launch.lock" >/dev/null && break
    kill -0 "$second" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$second" 2>/dev/null || fail "the launch after the update handed over and ended"
compgen -G "$XDG_RUNTIME_DIR/*.launch.lock" >/dev/null || fail "the launch after the update does not wait"
kill -TERM "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
timeout 10 "$app" >>"$log" 2>&1 || fail "no instance took over after the update"
kill -0 "$second" 2>/dev/null || fail "the launch after the update ended"
echo "launch link: handed to the running instance and acknowledged as ${ticket,,}; an update's launch took over"
