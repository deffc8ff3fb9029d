#!/usr/bin/env bash
# Meetings found and offered on GNOME on Wayland (tests/env/with-gnome-wayland.sh, then
# tests/env/with-service.sh), the application a Wayland client of mutter. Its questions come as
# desktop notifications (a window of a Wayland client would take the keyboard from the meeting),
# answered through a notification server of the test's own (tests/tools/notice_server.py) as a
# person answers GNOME Shell's. Signed in, with accessibility on as the README asks:
#   - a "Zoom Meeting" window of a process named like the Zoom client under Xwayland, playing a
#     tone through PipeWire: offered; "Записать" records and the monitor is shared through GNOME's
#     dialog; the window closes, the end question comes, "Остановить и загрузить" stops and uploads;
#   - a meeting window of a Wayland-native client: offered; "Не сейчас" records nothing.
# Usage: gnome_meeting_offer.sh APP_EXECUTABLE DESKTOP_ENTRY TITLED_WINDOW
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2
titled_window=$3

# GNOME Shell's notifications, as the test's own server.
notices="$work/notices.jsonl"
control="$work/notices.control"
mkfifo "$control"
/usr/bin/python3 "$root/tests/tools/notice_server.py" "$notices" "$control" \
    >"$work/notice-server.log" 2>&1 &
pids+=($!)
# Held open, so that the server's reader never meets the end of the FIFO between commands.
exec 9<>"$control"
server_ready() { grep -q ready "$work/notice-server.log"; }
wait_for 15 server_ready || fail "the notification server did not start"

# A notification asking QUESTION, not yet answered: its id.
notice_id() {  # QUESTION
    /usr/bin/python3 - "$notices" "$1" <<'PY'
import json, sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
closed = {e["closed"] for e in entries if "closed" in e}
for e in entries:
    if e.get("body") == sys.argv[2] and e["id"] not in closed and "record" in e["actions"]:
        print(e["id"])
        sys.exit(0)
sys.exit(1)
PY
}
asked() { notice_id "$1" >/dev/null; }
answer() {  # QUESTION KEY
    echo "invoke $(notice_id "$1") $2" >&9
}

source "$root/tests/app/gnome_app.sh"
# Accessibility on, as the README asks a GNOME user to: Wayland clients' windows are read there.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
# Each detection pass goes to the application's output, for when a meeting is not taken up.
export QT_LOGGING_RULES="vornic.detector.debug=true"
start_app
sign_in

# The meeting under Xwayland: ffplay under the Zoom client's name, its window titled as Zoom
# titles a meeting, a tone into GNOME's sound server.
mkdir -p "$work/bin"
cp "$(command -v ffplay)" "$work/bin/zoom"
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=pulseaudio "$work/bin/zoom" -loglevel error \
    -window_title "Zoom Meeting" -x 320 -y 240 -showmode 1 -f lavfi -i "sine=frequency=300" \
    >"$work/zoom.log" 2>&1 &
zoom_pid=$!
pids+=("$zoom_pid")
offer="Записать встречу в Zoom?"
wait_for 60 asked "$offer" || fail "the Zoom meeting under Xwayland was not offered"
answer "$offer" record
"$VORNIC_GNOME_DIALOG" share >>"$work/dialog.log" 2>&1 || fail "GNOME's Screen Share dialog did not come"
folder="$HOME/Videos/Vornic Dededada"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 30 recording_file || fail "answering the offer started no recording"
echo "gnome meeting offer: Zoom under Xwayland offered as a notification, recording"

shows "00:00:02" || fail "the running time did not reach two seconds"
kill "$zoom_pid"
wait "$zoom_pid" 2>/dev/null || true
question="Завершить запись встречи?"
wait_for 60 asked "$question" || fail "no end question after the meeting's window closed"
answer "$question" record
wait_for 90 stored 1 || fail "answering the end question did not stop and upload the recording"
echo "gnome meeting offer: the end question stopped the recording, uploaded"

# A meeting in a Wayland-native client, seen on the accessibility bus only: Kontur Talk's (a
# provider not just announced: one that left comes back only after 45 s away).
cp "$titled_window" "$work/bin/ktalk"
QT_QPA_PLATFORM=wayland QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$work/bin/ktalk" "Встреча" \
    >"$work/wayland-client.log" 2>&1 &
pids+=($!)
native_offer="Записать встречу в Контур.Толк?"
wait_for 60 asked "$native_offer" || fail "the Wayland-native meeting was not offered"
answer "$native_offer" dismiss
answered() { ! asked "$native_offer"; }
wait_for 15 answered || fail "the offer stayed after it was answered"
# "Не сейчас" records nothing: still the one recording.
(($(compgen -G "$folder/*.mp4" | wc -l) == 1)) || fail "\"Не сейчас\" started a recording"
echo "gnome meeting offer: the Wayland-native meeting offered, not now"
