#!/usr/bin/env bash
# The application as a person uses it, under Xvfb beside a sound server, a secret store, the
# accessibility bus and the local service (run through tests/env/with-keyring.sh,
# with-accessibility-bus.sh, with-xvfb.sh, with-pulse.sh and with-service.sh), its buttons
# pressed by name: sign in through the browser (headless Chromium presses the page's button),
# record a few seconds, stop, and the service holds the file with the same SHA-256; then a
# launch link opened through the desktop reaches the running instance; then sign out.
# Usage: end_to_end.sh APP_EXECUTABLE DESKTOP_ENTRY
# VORNIC_SCREENSHOTS=DIR keeps screenshots of the signed-out and signed-in window there.
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2

# The helpers, the desktop's handlers and the application, signed out.
source "$root/tests/app/desktop_app.sh"
screenshot signed-out

sign_in
user=$(state_json 's["sessions"][-1]["userId"]')
[[ "$user" == "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192" ]] || fail "signed in as $user"
screenshot signed-in

# Record for four seconds on the window's running time; the file grows while it runs.
# The user's videos folder of a fresh home (no user-dirs.dirs) is ~/Videos.
folder="$HOME/Videos/Vornic Dededada"
press "Начать запись" || fail "no recording button to press"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 30 recording_file || fail "no recording file appeared in $folder"
shows "00:00:04" || fail "the running time did not reach four seconds"
screenshot recording
press "Остановить и загрузить" || fail "no button to stop the recording"

stored() {
    [[ "$(state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")')" == 1 ]]
}
wait_for 90 stored || fail "the recording was not uploaded"
file=$(compgen -G "$folder/*.mp4" | head -n1)
local_digest=$(sha256sum "$file" | cut -d' ' -f1)
service_digest=$(state_json 's["recordings"][0]["sha256"]')
[[ "$local_digest" == "$service_digest" ]] ||
    fail "the service holds $service_digest, the folder $local_digest"
codecs=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$file" 2>&1 || true)
grep -qx h264 <<<"$codecs" || fail "the recording has no H.264 video: $codecs"
queue_empty() { [[ -z "$(ls -A "$folder/.uploads" 2>/dev/null)" ]]; }
wait_for 10 queue_empty || fail "the upload queue still holds an entry"
screenshot uploaded

# A launch link opened through the desktop (GIO reads the application's desktop entry, as
# GNOME does when a browser hands a link over) starts a second process, which hands the link to
# this instance and ends; the ticket reaches the service in lower case.
ticket=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
gio open "vornic-recorder://open/$ticket" >>"$log" 2>&1 || fail "the desktop refused the launch link"
acknowledged() {
    [[ "$(state_json '",".join(t["ticket"] for t in s["tickets"])')" == "${ticket,,}" ]]
}
wait_for 20 acknowledged || fail "the launch link was not acknowledged"
one_instance() { [[ "$(pgrep -c -x vornic-dededada || true)" == 1 ]]; }
wait_for 10 one_instance || fail "$(pgrep -c -x vornic-dededada) instances run after the launch link"
kill -0 "$app_pid" || fail "the running instance ended with the launch link"

# The desktop session ends while recording (SIGTERM, as systemd sends at log-out): the file is
# finished as a regular MP4 and queued before the application ends; the next start uploads it.
mp4_count() { compgen -G "$folder/*.mp4" | wc -l; }
stored_count() { state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")'; }
newest_mp4() { ls -t "$folder"/*.mp4 | head -n1; }
# Top-level MP4 boxes: a regular file has a movie box and no fragments.
boxes() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, names = 0, []
while at + 8 <= len(data):
    size, kind = struct.unpack(">I4s", data[at:at + 8])
    if size == 1:
        size = struct.unpack(">Q", data[at + 8:at + 16])[0]
    elif size == 0:
        size = len(data) - at
    if size < 8 or at + size > len(data):
        names.append("cut")
        break
    names.append(kind.decode("latin-1"))
    at += size
print(" ".join(names))
PY
}
start_app() {
    "$app" >>"$log" 2>&1 &
    app_pid=$!
    wait_for 30 window_size_is 550 445 || fail "the restarted application did not come back signed in"
}
record_for_a_while() {  # EXPECTED_MP4_COUNT
    press "Начать запись" || fail "no recording button to press"
    has_new_file() { [[ "$(mp4_count)" -ge "$1" ]]; }
    wait_for 30 has_new_file "$1" || fail "no new recording file appeared"
    shows "00:00:04" || fail "the running time did not reach four seconds"
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }

record_for_a_while 2
kill -TERM "$app_pid"
wait_for 90 ended || fail "the application did not end after SIGTERM"
wait "$app_pid" || fail "the application ended with status $? after SIGTERM"
app_pid=""
file=$(newest_mp4)
layout=$(boxes "$file")
[[ " $layout " == *" moov "* && " $layout " != *" moof "* ]] ||
    fail "after SIGTERM the recording is not a finished regular MP4: $layout"
queued=$(ls -A "$folder/.uploads")
[[ "$queued" == *.json && "$queued" != *$'\n'* ]] || fail "after SIGTERM the queue holds: $queued"
start_app
two_stored() { [[ "$(stored_count)" == 2 ]]; }
wait_for 90 two_stored || fail "the recording finished at SIGTERM was not uploaded at the next start"
wait_for 10 queue_empty || fail "the upload queue still holds an entry after the restart"

# A kill -9 (or a crash, or a power cut) while recording: what reached the disk is queued at the
# next start, rewritten as a regular MP4, and uploaded whole.
record_for_a_while 3
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
file=$(newest_mp4)
compgen -G "$folder/.uploads/*.json.recording" >/dev/null ||
    fail "a killed recording left no entry: $(ls -A "$folder/.uploads")"
start_app
three_stored() { [[ "$(stored_count)" == 3 ]]; }
wait_for 90 three_stored || fail "the killed recording was not queued and uploaded at the next start"
wait_for 10 queue_empty || fail "the upload queue still holds an entry: $(ls -A "$folder/.uploads")"
layout=$(boxes "$file")
[[ " $layout " != *" moof "* && " $layout " != *" cut "* ]] ||
    fail "the killed recording was not rewritten as a regular MP4: $layout"
local_digest=$(sha256sum "$file" | cut -d' ' -f1)
state_json '[r["sha256"] for r in s["recordings"]]' | grep -q "$local_digest" ||
    fail "the service does not hold the killed recording as it is on disk ($local_digest)"
[[ -z "$(compgen -G "$folder/.*.remux")" ]] || fail "a hidden rewrite copy was left behind"

# Sign out.
press "Выйти" || fail "no sign-out button to press"
wait_for 20 window_size_is 440 204 || fail "signing out did not bring back the signed-out window"
echo "end to end: signed in, recorded, uploaded, launch link acknowledged, SIGTERM and kill -9 recordings kept and uploaded, signed out"
