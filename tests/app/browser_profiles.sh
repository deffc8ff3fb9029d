#!/usr/bin/env bash
# A meeting in a background tab of one profile of the user's Chromium is offered while another
# profile of the same browser process is open: each profile's extension starts a host of its own
# (both registered by the application's one manifest), and the application reads them all.
# Under Xvfb with a sound server, a secret store and the local service, signed in.
# Usage: browser_profiles.sh APP_EXECUTABLE DESKTOP_ENTRY
source "$(dirname "$0")/e2e_prologue.sh"
app=$1
entry=$2

# Offers only: a meeting seen in a tab is offered, not recorded by itself.
meeting_settings '{"meetingAutoStart": false, "meetingAutoStop": false, "meetingTabs": true}'

source "$root/tests/app/desktop_app.sh"
sign_in

source "$root/tests/tools/meeting_browser.sh"
start_meeting_page || fail "the meeting page did not start"

# The test's own extension, in every profile like ours: a page whose address asks for it opens
# the meeting in a background tab of that profile's window.
mkdir -p "$work/helper"
cat >"$work/helper/manifest.json" <<JSON
{"manifest_version": 3, "name": "opener", "version": "1", "permissions": ["tabs"],
 "background": {"service_worker": "worker.js"}}
JSON
cat >"$work/helper/worker.js" <<JS
chrome.tabs.onUpdated.addListener(async (tabId, change, tab) => {
  if (!change.url || !change.url.includes("open-meeting-behind")) return;
  await chrome.tabs.create({windowId: tab.windowId, url: "$meeting_address", active: false});
});
JS
extension="${host%/Contents/Helpers/VornicTabBridge}/Contents/Resources/browser-extension"
profile() {  # PROFILE PAGE: the profile's window in the user's one Chromium process
    chromium_command "$XDG_CONFIG_HOME/chromium" --load-extension="$extension,$work/helper" \
        --password-store=basic --profile-directory="$1"
    "${chromium[@]}" "$2" >>"$work/chromium.log" 2>&1
}
profile Default "$(ordinary_page 1)" &
pids+=($!)
hosts() { pgrep -c -f "^$host" || true; }
sockets() { compgen -G "$XDG_RUNTIME_DIR/vornic-dededada/browser-*" | wc -l; }
hosts_running() { [[ "$(hosts)" == "$1" ]]; }
wait_for 60 hosts_running 1 || fail "the first profile's extension started no host"
profile "Profile 1" "$(ordinary_page 2)" || fail "the second profile did not open"
wait_for 60 hosts_running 2 || fail "the second profile's extension started no host"
profile Default "data:text/html,<title>open-meeting-behind</title>" || fail "no meeting tab"
opened=$(date +%s.%N)

offer_window() {
    xdotool search --onlyvisible --name '^Vornic Dozadu$' 2>/dev/null | head -n1
}
wait_for 30 offer_window || fail "the background meeting of the first profile was not offered"
echo "browser profiles: offered" \
    "$(awk -v a="$opened" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s after the tab opened" \
    "with $(sockets) host sockets"
