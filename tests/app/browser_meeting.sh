#!/usr/bin/env bash
# A meeting in the browser recorded and ended by itself, under Xvfb with a window manager, the
# accessibility bus, a sound server, a secret store and the local service: signed in, with
# automatic start and stop on, a Google Meet call opened in Chromium (with our extension, and the
# tab bridge's host as the application registered it) starts a recording once the call shows its
# leave button; closing the call's tab stops it, and the recording is uploaded. With WINDOWS above
# one, the browser first opens that many less one ordinary windows and the call in the newest
# (the active one), more windows than detection walks in one pass.
# Usage: browser_meeting.sh APP_EXECUTABLE DESKTOP_ENTRY [WINDOWS]
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2
windows=${3:-1}

# Automatic start and stop.
meeting_settings '{"meetingAutoStart": true, "meetingAutoStop": true, "meetingTabs": true}'

source "$root/tests/app/desktop_app.sh"
sign_in

source "$root/tests/tools/meeting_browser.sh"
start_meeting_page || fail "the meeting page did not start"
users_chromium_command
if ((windows == 1)); then
    "${chromium[@]}" "$meeting_address" "$(ordinary_page 1)" >"$work/chromium.log" 2>&1 &
    pids+=($!)
else
    "${chromium[@]}" "$(ordinary_page 1)" >"$work/chromium.log" 2>&1 &
    pids+=($!)
    # Further windows go to the running browser: a second command hands them over and ends. A
    # second command started before the first browser shows a window would become the browser.
    browser_windows() { xdotool search --onlyvisible --classname chromium 2>/dev/null | wc -l; }
    has_windows() { (($(browser_windows) >= number)); }
    number=1
    wait_for 60 has_windows || fail "Chromium did not open its first window"
    for number in $(seq 2 "$windows"); do
        ((number < windows)) && page=$(ordinary_page "$number") || page=$meeting_address
        timeout 60 "${chromium[@]}" --new-window "$page" >>"$work/chromium.log" 2>&1 ||
            fail "Chromium did not take window $number"
        wait_for 30 has_windows || fail "Chromium did not open window $number"
    done
fi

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
