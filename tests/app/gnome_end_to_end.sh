#!/usr/bin/env bash
# The application as a person uses it on GNOME on Wayland (tests/env/with-gnome-wayland.sh, then
# tests/env/with-service.sh): a Wayland client of mutter, its session kept by gnome-keyring on the
# session's bus, its buttons pressed by name: sign in through the browser; record, GNOME's
# "Screen Share" dialog asks and is answered (the monitor shared, remembered), stop, and the
# service holds the file with the same SHA-256; then a second recording starts without the dialog.
# Usage: gnome_end_to_end.sh APP_EXECUTABLE DESKTOP_ENTRY
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2
source "$root/tests/app/gnome_app.sh"
start_app
sign_in

# The first recording asks which screen to share.
folder="$HOME/Videos/Vornic Dededada"
press "Начать запись" || fail "no recording button to press"
"$VORNIC_GNOME_DIALOG" share >>"$work/dialog.log" 2>&1 || fail "GNOME's Screen Share dialog did not come"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 30 recording_file || fail "no recording file appeared in $folder"
shows "00:00:04" || fail "the running time did not reach four seconds"
press "Остановить и загрузить" || fail "no button to stop the recording"

wait_for 90 stored 1 || fail "the recording was not uploaded"
file=$(compgen -G "$folder/*.mp4" | head -n1)
local_digest=$(sha256sum "$file" | cut -d' ' -f1)
service_digest=$(state_json 's["recordings"][0]["sha256"]')
[[ "$local_digest" == "$service_digest" ]] ||
    fail "the service holds $service_digest, the folder $local_digest"
streams=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$file" 2>&1)
grep -qx "h264,1920,1080" <<<"$streams" || fail "the recording is not the monitor in H.264: $streams"
echo "gnome end to end: signed in, recorded the shared monitor, uploaded ($(basename "$file"))"

# The choice was remembered: the next recording starts without the dialog.
press "Начать запись" || fail "no recording button to press the second time"
second_file() { (($(compgen -G "$folder/*.mp4" | wc -l) >= 2)); }
wait_for 30 second_file || fail "the second recording did not start without the dialog"
shows "00:00:02" || fail "the second recording's running time did not reach two seconds"
press "Остановить и загрузить" || fail "no button to stop the second recording"
wait_for 90 stored 2 || fail "the second recording was not uploaded"
echo "gnome end to end: the second recording started without asking and was uploaded"
