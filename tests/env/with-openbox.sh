#!/usr/bin/env bash
# Runs a command with the Openbox window manager on the X display of DISPLAY (run it inside
# with-xvfb.sh), so that windows are managed and listed through the EWMH hints. Waits until the
# manager announces itself through _NET_SUPPORTING_WM_CHECK.
set -euo pipefail
runtime=$(mktemp -d /tmp/vornic-openbox.XXXXXX)
cleanup() {
    [[ -n "${openbox_pid:-}" ]] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT

[[ -n "${DISPLAY:-}" ]] || { echo "with-openbox.sh needs DISPLAY" >&2; exit 1; }
# Its caches and session files stay in this run's folder.
XDG_CACHE_HOME="$runtime" XDG_CONFIG_HOME="$runtime" XDG_DATA_HOME="$runtime" \
    openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
openbox_pid=$!
announced() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"
}
for _ in $(seq 100); do
    announced && break
    kill -0 "$openbox_pid" 2>/dev/null || break
    sleep 0.1
done
announced || { echo "Openbox did not start:" >&2; cat "$runtime/openbox.log" >&2; exit 1; }
"$@"
