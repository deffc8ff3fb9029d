#!/usr/bin/env bash
# A meeting in the browser recorded and ended by itself, under Xvfb with a window manager, the
# accessibility bus, a sound server, a secret store and the local service: signed in, with
# automatic start and stop on, a Google Meet call opened in Chromium (with our extension, and the
# tab bridge's host as the application registered it) starts a recording once the call shows its
# leave button; closing the call's tab stops it, and the recording is uploaded.
# Usage: browser_meeting.sh APP_EXECUTABLE DESKTOP_ENTRY
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2

# Automatic start and stop, chosen before the application starts.
mkdir -p "$XDG_CONFIG_HOME/vornic-dededada"
cat >"$XDG_CONFIG_HOME/vornic-dededada/settings.json" <<JSON
{"meetingAutoStart": true, "meetingAutoStop": true, "meetingTabs": true}
JSON

# Each detection pass in the application's output, for when the call is not taken up.
export QT_LOGGING_RULES="vornic.detector.debug=true"
source "$root/tests/app/desktop_app.sh"
sign_in

source "$root/tests/tools/meeting_browser.sh"
start_meeting_page || fail "the meeting page did not start"
users_chromium_command
"${chromium[@]}" "$meeting_address" "$(ordinary_page 1)" >"$work/chromium.log" 2>&1 &
pids+=($!)

folder="$HOME/Videos/Vornic Dededada"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 60 recording_file || fail "the call in Chromium started no recording"
echo "browser meeting: the call started a recording by itself"
shows "00:00:03" || fail "the running time did not reach three seconds"  # some meeting

# Close the call's tab (the one that shows) in the browser's window.
browser_window=$(xdotool search --onlyvisible --name '^Meet - abc-defg-hij' | head -n1)
[[ -n "$browser_window" ]] || fail "no window shows the call"
# (--sync waits for the window manager, which may never answer: bounded.)
timeout 10 xdotool windowactivate --sync "$browser_window" || fail "the call's window was not activated"
xdotool key --clearmodifiers ctrl+w
closed=$(date +%s.%N)

stored() { [[ "$(state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")')" == 1 ]]; }
wait_for 90 stored || fail "closing the call did not stop and upload the recording"
queue_empty() { [[ -z "$(ls -A "$folder/.uploads" 2>/dev/null)" ]]; }
wait_for 10 queue_empty || fail "the upload queue kept $(ls -A "$folder/.uploads")"
file=$(compgen -G "$folder/*.mp4" | head -n1)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
echo "browser meeting: stopped and uploaded $(basename "$file") (${duration} s)" \
    "$(awk -v a="$closed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the tab closed"
