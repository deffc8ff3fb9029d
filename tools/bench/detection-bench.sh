#!/usr/bin/env bash
# The call detector's desktop sample on the real Linux sources (detection_bench): every 1.5 s one
# windows() and one accessibleRooms(), for SECONDS_PER_RUN (default 60) per row. Rows (ROWS):
# "walk" walks every window in every sample; "rest" lets windows without a meeting rest as the
# detector does; "bridge" rests them and also has the tab bridge read every tab of the browser in
# each sample. The browser: Chromium with WINDOWS windows (default 3) of TABS tabs (default 20),
# the first tab of the first window a Google Meet call (a small page served on loopback), the
# rest ordinary pages of text, links and buttons; our extension loaded and its host registered.
# Runs on a private display with a window manager, a sound server, a session bus and the
# accessibility bus (tests/env). Prints the wall and CPU time per sample, the CPU share of one
# core of this process and of the browser, and the memory at the start, each minute and the end.
#
# usage: tools/bench/detection-bench.sh [BUILD_DIR]     (default: build)
# environment: SECONDS_PER_RUN (default 60), WINDOWS, TABS, ROWS (default "walk rest bridge")
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ "${1:-}" != --inner ]]; then
    build=$(cd "${1:-$root/build}" && pwd)
    # Not part of the default build; the bundle holds the extension and the host.
    cmake --build "$build" --target detection_bench vornic-dededada >/dev/null
    env=$root/tests/env
    exec "$env/with-session-bus.sh" "$env/with-accessibility-bus.sh" "$env/with-xvfb.sh" \
        "$env/with-openbox.sh" "$env/with-pulse.sh" \
        "$0" --inner "$build/tools/bench/detection_bench" "$build/Vornic Dededada.app"
fi

# --- inside the wrappers: DISPLAY and the accessibility bus are there.
bench=$2
bundle=$3
work=$(mktemp -d /tmp/vornic-detection-bench.XXXXXX)
pids=()
cleanup() {
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true  # the browser's helpers may still be writing
}
trap cleanup EXIT

source "$root/tests/tools/meeting_browser.sh"
start_meeting_page
chromium_command "$work/profile" --load-extension="$bundle/Contents/Resources/browser-extension"
# Our extension may start our host from this profile.
mkdir -p "$work/profile/NativeMessagingHosts"
cat >"$work/profile/NativeMessagingHosts/report.vornic.tab_bridge.json" <<JSON
{"name": "report.vornic.tab_bridge", "description": "Vornic Dededada tab bridge",
 "path": "$bundle/Contents/Helpers/VornicTabBridge", "type": "stdio",
 "allowed_origins": ["chrome-extension://bliblnbogahmegdgakclhjnldkimohpe/"]}
JSON
mapfile -t urls < <(window_pages 1 "${TABS:-20}")
"${chromium[@]}" "${urls[@]}" >"$work/chromium.log" 2>&1 &
browser=$!
pids+=($browser)
sleep 5
for window in $(seq 2 "${WINDOWS:-3}"); do
    mapfile -t urls < <(window_pages "$window" "${TABS:-20}")
    "${chromium[@]}" --new-window "${urls[@]}" >>"$work/chromium.log" 2>&1
done

# Let the pages load and the extension connect its host.
sleep 10
echo "Chromium $(dpkg-query -W -f="\${Version}" chromium), ${WINDOWS:-3} windows x ${TABS:-20} tabs, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for row in ${ROWS:-walk rest bridge}; do
    case $row in
        walk) "$bench" "$browser" "${SECONDS_PER_RUN:-60}" ;;
        rest) "$bench" "$browser" "${SECONDS_PER_RUN:-60}" --rest ;;
        bridge) "$bench" "$browser" "${SECONDS_PER_RUN:-60}" --rest --bridge ;;
        *) echo "unknown row: $row" >&2 && exit 2 ;;
    esac
done
