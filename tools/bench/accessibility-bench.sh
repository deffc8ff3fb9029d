#!/usr/bin/env bash
# Walks Chromium's accessibility tree through our AT-SPI2 reader (accessibility_bench) and prints
# the elements visited and the wall, our CPU and the browser's CPU time per walk: WINDOWS windows
# (default 3) of TABS tabs (default 20) each, showing their first tab: in the first window the
# meeting address (a small page served on loopback), elsewhere an ordinary page of text, links
# and buttons, as every other tab is. Chromium gives the pages of tabs that do not show no
# elements. Two walks: as the detection reads it (the browser's interface and the meeting page),
# and every page; each through the bus daemon and over the browser's direct connection. Runs on a private display, session bus and accessibility bus (tests/env).
#
# usage: tools/bench/accessibility-bench.sh [BUILD_DIR]     (default: build)
# environment: WALKS (default 20), WINDOWS, TABS
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ "${1:-}" != --inner ]]; then
    build=$(cd "${1:-$root/build}" && pwd)
    cmake --build "$build" --target accessibility_bench >/dev/null  # not part of the default build
    env=$root/tests/env
    exec "$env/with-session-bus.sh" "$env/with-accessibility-bus.sh" "$env/with-xvfb.sh" \
        "$0" --inner "$build/tools/bench/accessibility_bench"
fi

# --- inside the wrappers: DISPLAY and the accessibility bus are there.
bench=$2
work=$(mktemp -d /tmp/vornic-accessibility-bench.XXXXXX)
pids=()
cleanup() {
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true  # the browser's helpers may still be writing
}
trap cleanup EXIT

source "$root/tests/tools/meeting_browser.sh"
start_meeting_page
chromium_command "$work/profile"
mapfile -t urls < <(window_pages 1 "${TABS:-20}")
"${chromium[@]}" "${urls[@]}" >"$work/chromium.log" 2>&1 &
browser=$!
pids+=($browser)
until "$bench" "$browser" 1 >/dev/null 2>&1; do sleep 0.5; done
for window in $(seq 2 "${WINDOWS:-3}"); do
    mapfile -t urls < <(window_pages "$window" "${TABS:-20}")
    "${chromium[@]}" --new-window "${urls[@]}" >>"$work/chromium.log" 2>&1
done

# The tree is complete once two readings a second apart agree.
previous=""
for _ in $(seq 60); do
    current=$("$bench" "$browser" 1 --everything | sed -n 2p)
    [[ "$current" == "$previous" ]] && break
    previous=$current
    sleep 1
done
echo "Chromium $(dpkg-query -W -f="\${Version}" chromium), ${WINDOWS:-3} windows x ${TABS:-20} tabs"
"$bench" "$browser" "${WALKS:-20}"
"$bench" "$browser" "${WALKS:-20}" --everything
