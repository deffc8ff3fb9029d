#!/usr/bin/env bash
# The whole application at rest, as it runs all day beside the user's work: signed in to the
# local service, idle, with the three detection switches on (offers, automatic start and stop)
# and Chromium open with WINDOWS windows (default 3) of TABS ordinary pages each (default 5), our
# extension and its host connected. Prints the application's CPU share of one core over MINUTES
# (default 5) and its memory at the start, each minute and the end. Then the same with a Google
# Meet page open before the call (the offer is shown and dismissed, the page stays open). Runs on
# a private display with a window manager, sound server, secret store, accessibility bus and
# service (tests/env).
#
# usage: tools/bench/idle-bench.sh [BUILD_DIR]     (default: build)
# environment: MINUTES (default 5), WINDOWS, TABS
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ "${1:-}" != --inner ]]; then
    build=$(cd "${1:-$root/build}" && pwd)
    cmake --build "$build" --target vornic-dededada >/dev/null
    bundle="$build/Vornic Dededada.app"
    env=$root/tests/env
    export VORNIC_SERVICE_CERT_DIR=$build/local-service VORNIC_XVFB_SCREEN=1280x800x24
    exec "$env/with-keyring.sh" "$env/with-accessibility-bus.sh" "$env/with-xvfb.sh" \
        "$env/with-openbox.sh" "$env/with-pulse.sh" "$env/with-service.sh" \
        "$0" --inner "$bundle/Contents/MacOS/vornic-dededada" \
        "$bundle/Contents/Resources/vornic-dededada.desktop"
fi

# --- inside the wrappers.
app=$2
entry=$3
work=$(mktemp -d /tmp/vornic-idle-bench.XXXXXX)
app_pid=""
pids=()
cleanup() {
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
    [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null
    wait 2>/dev/null || true
    cp "$work/app.log" /tmp/app-prof.log; rm -rf "$work" 2>/dev/null || true  # the browser's helpers may still be writing
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    tail -n 40 "$work/app.log" >&2 || true
    exit 1
}

mkdir -p "$XDG_CONFIG_HOME/vornic-dededada"
echo '{"meetingPrompts": true, "meetingAutoStart": true, "meetingAutoStop": true}' \
    >"$XDG_CONFIG_HOME/vornic-dededada/settings.json"
source "$root/tests/app/desktop_app.sh"
sleep 0.5
sign_in

source "$root/tests/tools/meeting_browser.sh"
start_meeting_page || fail "the meeting page did not start"
meeting_state lobby
users_chromium_command
for window in $(seq "${WINDOWS:-3}"); do
    mapfile -t urls < <(for tab in $(seq "${TABS:-5}"); do ordinary_page "$window-$tab"; done)
    if ((window == 1)); then
        "${chromium[@]}" "${urls[@]}" >"$work/chromium.log" 2>&1 &
        pids+=($!)
        sleep 5
    else
        "${chromium[@]}" --new-window "${urls[@]}" >>"$work/chromium.log" 2>&1
    fi
done

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
# Each thread's name and CPU ticks, to say where the time goes.
thread_ticks() {
    for task in /proc/"$app_pid"/task/*; do
        awk -v name="$(cat "$task/comm")" '{ print name "\t" $14 + $15 }' "$task/stat" 2>/dev/null
    done | awk -F'\t' '{ sum[$1] += $2 } END { for (n in sum) print n "\t" sum[n] }' | sort
}
rss_mib() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$app_pid/status"; }

measure() {  # LABEL
    sleep 30  # let the pages load and the passes settle
    local minutes=${MINUTES:-5} start_cpu start_time memory
    start_cpu=$(cpu_ticks)
    thread_ticks >"$work/threads-before"
    start_time=$(date +%s.%N)
    memory="$(rss_mib)"
    for _ in $(seq "$minutes"); do
        sleep 60
        memory+=" $(rss_mib)"
    done
    awk -v label="$1" -v cpu="$(($(cpu_ticks) - start_cpu))" -v hz="$ticks" \
        -v a="$start_time" -v b="$(date +%s.%N)" -v memory="$memory" 'BEGIN {
        seconds = b - a
        printf "%-34s %5.2f%% of a core (%.1f CPU s in %.0f s); memory MiB each minute: %s\n",
            label, 100 * cpu / hz / seconds, cpu / hz, seconds, memory
    }'
    thread_ticks | join -t $'\t' -a 1 - "$work/threads-before" |
        awk -F'\t' -v hz="$ticks" '$2 - $3 > 0 { printf "    thread %-16s %.1f CPU s\n", $1, ($2 - $3) / hz }'
}

echo "Chromium $(dpkg-query -W -f="\${Version}" chromium), ${WINDOWS:-3} windows x ${TABS:-5} tabs," \
    "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
measure "idle, no meeting:"

# A Meet page before the call: with automatic start on it is offered, and dismissed.
"${chromium[@]}" "$meeting_address" >>"$work/chromium.log" 2>&1
offer_window() { xdotool search --onlyvisible --name '^Vornic Dozadu$' 2>/dev/null | head -n1; }
wait_for 60 offer_window >/dev/null || fail "the meeting page was not offered"
offer=$(offer_window)
eval "$(xdotool getwindowgeometry --shell "$offer")"
xdotool mousemove $((X + 321)) $((Y + 35)) click 1  # the card's close button
gone() { [[ -z "$(offer_window)" ]]; }
wait_for 5 gone || fail "the offer stayed on screen"
measure "meeting page open, offer dismissed:"
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
