#!/usr/bin/env bash
# A detected meeting as a person meets it, under Xvfb with a window manager (its client list is
# where the desktop's windows are read), beside a sound server, a secret store and the local
# service, its buttons pressed by name over the accessibility bus (tests/env/with-keyring.sh,
# with-accessibility-bus.sh, with-xvfb.sh, with-openbox.sh, with-pulse.sh and with-service.sh):
# signed in, a "Zoom Meeting" window of a process named like the Zoom client
# (playing sound on the sound server) brings the offer to the top right of the screen without
# taking focus; "Записать" starts the recording. Closing the meeting's window brings the end
# question no sooner than 6 seconds later, and "Остановить и загрузить" stops and uploads.
# Usage: meeting_offer.sh APP_EXECUTABLE DESKTOP_ENTRY
# VORNIC_SCREENSHOTS=DIR keeps a screenshot of the offer there.
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2

# The helpers, the desktop's handlers and the application, signed out.
source "$root/tests/app/desktop_app.sh"

sign_in
user=$(state_json 's["sessions"][-1]["userId"]')
[[ "$user" == "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192" ]] || fail "signed in as $user"
screenshot signed-in
# The meeting: ffplay under the Zoom client's process name, in a window titled as Zoom titles
# its meeting window, playing a tone to the sound server.
mkdir -p "$work/bin"
cp "$(command -v ffplay)" "$work/bin/zoom"
"$work/bin/zoom" -loglevel error -window_title "Zoom Meeting" -x 320 -y 240 -showmode 1 \
    -f lavfi -i "sine=frequency=300" >"$work/zoom.log" 2>&1 &
zoom_pid=$!
pids+=("$zoom_pid")

offer_window() {
    xdotool search --onlyvisible --name '^Vornic Dozadu$' 2>/dev/null | head -n1
}
wait_for 30 offer_window || fail "the offer did not appear"
shows "Записать" "Vornic Dozadu" || fail "the offer shows no button to record"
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

press "Записать" "Vornic Dozadu" || fail "the offer's button to record could not be pressed"
folder="$HOME/Videos/Vornic Dededada"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 30 recording_file || fail "answering the offer started no recording"
gone() { [[ -z "$(offer_window)" ]]; }
wait_for 5 gone || fail "the offer stayed on screen"
echo "meeting offer: Zoom detected, offered at the top right without focus, recording started"

# The meeting ends after two seconds of recording: its window closes. Automatic stop is off, so
# the application asks.
shows "00:00:02" || fail "the running time did not reach two seconds"
# Stamped before the kill, as the window closes after it: a busy machine can only lengthen what
# is measured, never shorten it below what the application waited.
closed=$(date +%s.%N)
kill "$zoom_pid"
wait "$zoom_pid" 2>/dev/null || true
wait_for 30 offer_window || fail "no end question after the meeting's window closed"
shows "Остановить и загрузить" "Vornic Dozadu" || fail "the end question shows no button to stop"
waited=$(awk -v a="$closed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
awk -v w="$waited" 'BEGIN { exit !(w >= 6) }' || fail "the end question came after only $waited s"
question=$(offer_window)
eval "$(xdotool getwindowgeometry --shell "$question")"
if [[ -n "${VORNIC_SCREENSHOTS:-}" ]]; then
    ffmpeg -loglevel error -y -f x11grab -video_size "$((WIDTH + 32))x$((HEIGHT + 32))" \
        -i "$DISPLAY+$((X - 16)),$((Y - 16))" -frames:v 1 "$VORNIC_SCREENSHOTS/end-question.png"
fi
press "Остановить и загрузить" "Vornic Dozadu" ||
    fail "the end question's button to stop could not be pressed"
stored() { [[ "$(state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")')" == 1 ]]; }
wait_for 90 stored || fail "answering the end question did not stop and upload the recording"
wait_for 5 gone || fail "the end question stayed on screen"
echo "meeting offer: the end question came $waited s after the window closed; stopped and uploaded"
