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
for _ in $(seq 100); do
    [[ -s "$runtime/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -s "$runtime/display" ]] || { echo "Xvfb did not start:" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$runtime/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
"$@"
