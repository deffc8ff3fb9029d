#!/usr/bin/env bash
# Requests that clients of the accessibility bus may send to any application's root accessible,
# well-formed or not: each gets an answer or an error, the application lives through all of them
# and still answers a screen reader's questions. Runs through tests/env/with-keyring.sh,
# with-accessibility-bus.sh, with-xvfb.sh and with-service.sh.
# Usage: accessibility_requests.sh APP_EXECUTABLE
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
export VORNIC_ORIGIN="$VORNIC_TEST_ORIGIN"  # read by development builds only
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -E "s/^\('(.*)',\)$/\1/")
root=/org/a11y/atspi/accessible/root
# call MEMBER ARGS...: a Properties call on the application's root accessible; prints the reply
# or the error, and fails when the call fails.
call() {
    local member=$1
    shift
    dbus-send --bus="$address" --print-reply --reply-timeout=5000 --dest="$name" "$root" \
        "org.freedesktop.DBus.Properties.$member" "$@" 2>&1
}
alive() {
    kill -0 "$app_pid" 2>/dev/null || fail "the application ended after $1"
}

"$app" >>"$log" 2>&1 &
app_pid=$!
# The application's connection to the accessibility bus, found by its process.
name=""
ready=""
for _ in $(seq 200); do
    name=$(busctl --address="$address" list --no-legend 2>/dev/null |
        awk -v pid="$app_pid" '$1 ~ /^:/ && $2 == pid { print $1; exit }')
    if [[ -n "$name" ]] &&
        call Get string:org.a11y.atspi.Application string:ToolkitName | grep -q '"Qt"'; then
        ready=1
        break
    fi
    alive "starting"
    sleep 0.1
done
[[ -n "$ready" ]] || fail "the application does not answer on the accessibility bus ('$name')"

# Malformed or unanswerable requests: an error each, never the end of the application.
for attempt in 1 2 3 4; do
    reply=$(call GetAll string:org.a11y.atspi.Application) &&
        fail "GetAll was answered: $reply"
    [[ "$reply" == *org.freedesktop.DBus.Error.NotSupported* ]] || fail "GetAll: $reply"
    alive "GetAll $attempt"
done
for arguments in "" "string:org.a11y.atspi.Application" "string:org.a11y.atspi.Accessible"; do
    # shellcheck disable=SC2086
    reply=$(call Get $arguments) && fail "Get '$arguments' was answered: $reply"
    [[ "$reply" == *org.freedesktop.DBus.Error.InvalidArgs* ]] || fail "Get '$arguments': $reply"
    alive "Get '$arguments'"
done
reply=$(call Set string:org.a11y.atspi.Application string:Id) && fail "Set was answered: $reply"
alive "a Set without a value"
reply=$(call GetAll string:org.a11y.atspi.Accessible) && fail "GetAll was answered: $reply"
alive "GetAll of the accessible"

# What a screen reader asks is answered as before.
call Get string:org.a11y.atspi.Application string:ToolkitName | grep -q '"Qt"' ||
    fail "the toolkit's name is not answered"
reply=$(call Get string:org.a11y.atspi.Accessible string:Name) || fail "the name: $reply"
[[ "$reply" == *'"Vornic Dededada"'* ]] || fail "the name: $reply"
reply=$(dbus-send --bus="$address" --print-reply --dest="$name" "$root" \
    org.a11y.atspi.Accessible.GetRole 2>&1) || fail "the role: $reply"
[[ "$reply" == *"uint32 75"* ]] || fail "the role of the root is not the application: $reply"
echo "accessibility: malformed Properties requests refused, the application answers on"
