#!/usr/bin/env bash
# A meeting in the user's Firefox ESR, read through our add-on: a Jitsi room in a background tab
# is offered, "Записать" starts the recording, and closing the room's tab with automatic stop on
# stops the recording without asking, as for any browser whose tabs are read (a Firefox without
# the add-on brings the end question instead). Under Xvfb with a window manager, the accessibility bus, a sound server, a secret
# store and the local service, signed in.
# Usage: browser_firefox.sh APP_EXECUTABLE DESKTOP_ENTRY
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2
firefox=$(command -v firefox-esr || command -v firefox) || fail "no Firefox installed"

meeting_settings '{"meetingAutoStart": false, "meetingAutoStop": true, "meetingTabs": true}'
# The user has used Firefox: the application registers the tab bridge's host with it.
mkdir -p "$HOME/.mozilla"

source "$root/tests/app/desktop_app.sh"
firefox_host_manifest="$HOME/.mozilla/native-messaging-hosts/report.vornic.tab_bridge.json"
[[ -f "$firefox_host_manifest" ]] || fail "no tab bridge host manifest for Firefox"
sign_in

# A fresh profile with our add-on as the user would have added it (Firefox ESR takes an add-on
# without Mozilla's signature when told to). The room's name resolves to this machine, where
# nothing listens on its port: the tab keeps the room's address whatever the page shows.
profile="$work/firefox-profile"
mkdir -p "$profile/extensions"
cp "${host%/Contents/Helpers/VornicTabBridge}/Contents/Resources/browser-extension-firefox.xpi" \
    "$profile/extensions/tab-bridge@vornic.report.xpi"
cat >"$profile/user.js" <<'JS'
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.update.enabled", false);
user_pref("network.dns.localDomains", "meet.jit.si");
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.tabs.warnOnClose", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
JS
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
room="https://meet.jit.si:$closed_port/VornicStandup"
"$firefox" --no-remote --profile "$profile" "data:text/html,<title>Notes</title><h1>Notes</h1>" \
    "$room" >"$work/firefox.log" 2>&1 &
pids+=($!)

offer_window() {
    xdotool search --onlyvisible --name '^Vornic Dozadu$' 2>/dev/null | head -n1
}
wait_for 90 offer_window || fail "the room in Firefox was not offered"
shows "Записать" "Vornic Dozadu" || fail "the offer shows no button to record"
press "Записать" "Vornic Dozadu" || fail "the offer's button to record could not be pressed"
folder="$HOME/Videos/Vornic Dededada"
recording_file() { compgen -G "$folder/*.mp4" >/dev/null; }
wait_for 30 recording_file || fail "answering the offer started no recording"
echo "browser firefox: the room in a background tab was offered and recorded"
shows "00:00:03" || fail "the running time did not reach three seconds"

# The room's tab is the second: select it and close it; the notes page keeps Firefox open.
firefox_window=$(xdotool search --onlyvisible --classname Navigator | head -n1)
[[ -n "$firefox_window" ]] || fail "no Firefox window"
timeout 10 xdotool windowactivate --sync "$firefox_window" || fail "Firefox's window was not activated"
xdotool key --clearmodifiers alt+2
room_shows() { xdotool getwindowname "$firefox_window" | grep -qv '^Notes'; }
wait_for 10 room_shows || fail "the room's tab was not selected"
xdotool key --clearmodifiers ctrl+w
closed=$(date +%s.%N)

stored() { [[ "$(state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")')" == 1 ]]; }
asked() { [[ -n "$(offer_window)" ]]; }
settled() { stored || asked; }
wait_for 90 settled || fail "closing the room's tab did not stop and upload the recording"
asked && fail "the application asked instead of stopping: Firefox's tabs count as unread"
echo "browser firefox: stopped without asking and uploaded" \
    "$(awk -v a="$closed" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the tab closed"
