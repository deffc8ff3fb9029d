#!/usr/bin/env bash
# A session manager may send its ending signal again and again while the application finishes:
# for each of SIGTERM, SIGHUP and SIGINT, a burst that goes on until the process is gone must
# let it end by itself (status 0, not killed by the signal) with its launch socket removed.
# Runs through tests/env/with-keyring.sh (a home of its own) and with-service.sh.
# Usage: signal_burst.sh APP_EXECUTABLE
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
export QT_QPA_PLATFORM=offscreen
export VORNIC_ORIGIN="$VORNIC_TEST_ORIGIN"  # read by development builds only
sockets() {
    compgen -G "$XDG_RUNTIME_DIR/*.launch" || true
}

for signal in TERM HUP INT; do
    "$app" >>"$log" 2>&1 &
    app_pid=$!
    # The handler is in place before the launch socket appears.
    for _ in $(seq 200); do
        [[ -n "$(sockets)" ]] && break
        kill -0 "$app_pid" 2>/dev/null || fail "the application ended before it listened"
        sleep 0.1
    done
    [[ -n "$(sockets)" ]] || fail "the application did not start"

    # Through a descriptor of the process, so that no signal can reach another one that takes
    # its number once it has ended.
    sent=$(python3 - "$app_pid" "$signal" <<'PY'
import os, select, signal, sys
process = os.pidfd_open(int(sys.argv[1]))
number = signal.Signals["SIG" + sys.argv[2]]
sent = 0
# The descriptor turns readable once the process has ended.
while not select.select([process], [], [], 0)[0]:
    try:
        signal.pidfd_send_signal(process, number)
    except ProcessLookupError:
        break
    sent += 1
print(sent)
PY
)
    status=0
    wait "$app_pid" || status=$?
    app_pid=""
    ((status == 0)) || fail "SIG$signal burst of $sent: the process ended with status $status"
    [[ -z "$(sockets)" ]] || fail "SIG$signal burst: the launch socket was left: $(sockets)"
    echo "SIG$signal: a burst of $sent signals, ended cleanly"
done
