#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb) on a free display number, so that Qt, X11 screen
# capture and windows work headless. VORNIC_XVFB_SCREEN sets the screen (default 1920x1080x24).
set -euo pipefail
runtime=$(mktemp -d /tmp/vornic-xvfb.XXXXXX)
cleanup() {
    [[ -n "${xvfb_pid:-}" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

# Xvfb picks the first free display number itself and writes it to the descriptor once it
# accepts connections.
Xvfb -displayfd 3 -screen 0 "${VORNIC_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp \
    3>"$runtime/display" 2>"$runtime/xvfb.log" &
xvfb_pid=$!
source "$(dirname "$0")/daemon.sh"
await_daemon Xvfb "$xvfb_pid" "$runtime/display" "$runtime/xvfb.log" || exit 1
export DISPLAY=":$(head -n1 "$runtime/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
status=0
"$@" || status=$?
if ((status != 0)); then
    # A test that lost its display says so: whether the server still ran, and what it said.
    display=${DISPLAY#:}
    kill -0 "$xvfb_pid" 2>/dev/null && state="still running" || state="gone"
    [[ -S /tmp/.X11-unix/X$display ]] && socket="present" || socket="missing"
    echo "with-xvfb.sh: Xvfb $DISPLAY $state, its socket $socket; its log:" >&2
    tail -n 20 "$runtime/xvfb.log" >&2
fi
exit "$status"
