#!/usr/bin/env bash
# A detected meeting as a person meets it, under Xvfb with a window manager (its client list is
# where the desktop's windows are read), beside a sound server, a secret store and the local
# service (tests/env/with-keyring.sh, with-xvfb.sh, with-openbox.sh, with-pulse.sh and
# with-service.sh): signed in, a "Zoom Meeting" window of a process named like the Zoom client
# (playing sound on the sound server) brings the offer to the top right of the screen without
# taking focus; "Записать" starts the recording. Closing the meeting's window brings the end
# question no sooner than 6 seconds later, and "Остановить и загрузить" stops and uploads.
# Usage: meeting_offer.sh APP_EXECUTABLE DESKTOP_ENTRY
# VORNIC_SCREENSHOTS=DIR keeps a screenshot of the offer there.
set -euo pipefail
app=$1
entry=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/vornic-e2e.XXXXXX)
app_pid=""
cleanup() {
    if [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null; then
        wait "$app_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- application output ---" >&2
    cat "$work/app.log" >&2 || true
    echo "--- browser output ---" >&2
    cat "$work/browser.log" >&2 2>/dev/null || true
    echo "--- meeting output ---" >&2
    cat "$work/zoom.log" >&2 2>/dev/null || true
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "window $id: $(xdotool getwindowname "$id") pid $(xdotool getwindowpid "$id" 2>/dev/null)" >&2
    done
    if [[ -n "${VORNIC_SCREENSHOTS:-}" ]]; then
        ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$VORNIC_SCREENSHOTS/failed.png"
    fi
    exit 1
}

# The helpers, the desktop's handlers and the application, signed out.
source "$root/tests/app/desktop_app.sh"
sleep 0.5

sign_in
user=$(state_json 's["sessions"][-1]["userId"]')
[[ "$user" == "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192" ]] || fail "signed in as $user"
sleep 1
screenshot signed-in
# The meeting: ffplay under the Zoom client's process name, in a window titled as Zoom titles
# its meeting window, playing a tone to the sound server.
mkdir -p "$work/bin"
cp "$(command -v ffplay)" "$work/bin/zoom"
"$work/bin/zoom" -loglevel error -window_title "Zoom Meeting" -x 320 -y 240 -showmode 1 \
    -f lavfi -i "sine=frequency=300" >"$work/zoom.log" 2>&1 &
zoom_pid=$!
trap 'kill "$zoom_pid" 2>/dev/null || true; cleanup' EXIT

offer_window() {
    xdotool search --onlyvisible --name '^Vornic Dozadu$' 2>/dev/null | head -n1
}
wait_for 30 offer_window || fail "the offer did not appear"
offer=$(offer_window)
eval "$(xdotool getwindowgeometry --shell "$offer")"
screen_width=$(xdpyinfo | sed -n 's/ *dimensions: *\([0-9]*\)x.*/\1/p')
[[ "$X" == $((screen_width - 366)) && "$Y" == 16 && "$WIDTH" == 350 && "$HEIGHT" == 170 ]] ||
    fail "the offer is at ${X},${Y} (${WIDTH} x ${HEIGHT})"
active=$(xdotool getactivewindow 2>/dev/null || true)
[[ "$active" != "$offer" ]] || fail "the offer took the focus"
if [[ -n "${VORNIC_SCREENSHOTS:-}" ]]; then
    mkdir -p "$VORNIC_SCREENSHOTS"
    ffmpeg -loglevel error -y -f x11grab -video_size "$((WIDTH + 32))x$((HEIGHT + 32))" \
        -i "$DISPLAY+$((X - 16)),$((Y - 16))" -frames:v 1 "$VORNIC_SCREENSHOTS/offer.png"
fi

# "Записать" is the purple button at the card's lower left.
xdotool mousemove $((X + 70)) $((Y + 133)) click 1
folder="$HOME/Videos/Vornic Dededada"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 30 recording_file || fail "answering the offer started no recording"
gone() { [[ -z "$(offer_window)" ]]; }
wait_for 5 gone || fail "the offer stayed on screen"
echo "meeting offer: Zoom detected, offered at the top right without focus, recording started"

# The meeting ends: its window closes. Automatic stop is off, so the application asks.
sleep 2
kill "$zoom_pid"
wait "$zoom_pid" 2>/dev/null || true
closed=$(date +%s.%N)
wait_for 30 offer_window || fail "no end question after the meeting's window closed"
waited=$(awk -v a="$closed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
awk -v w="$waited" 'BEGIN { exit !(w >= 6) }' || fail "the end question came after only $waited s"
question=$(offer_window)
eval "$(xdotool getwindowgeometry --shell "$question")"
if [[ -n "${VORNIC_SCREENSHOTS:-}" ]]; then
    ffmpeg -loglevel error -y -f x11grab -video_size "$((WIDTH + 32))x$((HEIGHT + 32))" \
        -i "$DISPLAY+$((X - 16)),$((Y - 16))" -frames:v 1 "$VORNIC_SCREENSHOTS/end-question.png"
fi
# "Остановить и загрузить" is the purple button at the card's lower left.
xdotool mousemove $((X + 70)) $((Y + 133)) click 1
stored() { [[ "$(state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")')" == 1 ]]; }
wait_for 90 stored || fail "answering the end question did not stop and upload the recording"
wait_for 5 gone || fail "the end question stayed on screen"
echo "meeting offer: the end question came $waited s after the window closed; stopped and uploaded"
