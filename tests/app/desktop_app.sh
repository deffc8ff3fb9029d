# Sourced by the end-to-end scripts after tests/app/e2e_prologue.sh: helpers to drive the window
# and ask the local service, the desktop's browser (headless Chromium that presses the sign-in
# button) and link handlers, then the application started against the service under test,
# signed out. Sets `app_pid`.

admin() {  # METHOD PATH [JSON]
    curl -sf --cacert "$VORNIC_TEST_CA" -X "$1" -H 'Content-Type: application/json' \
        ${3:+--data "$3"} "$VORNIC_TEST_ORIGIN$2"
}

state_json() {  # a Python expression over the service's admin state `s`
    admin GET /__admin/state | python3 -c "import json, sys; s = json.load(sys.stdin); print($1)"
}

main_window() {
    xdotool search --onlyvisible --name '^Vornic Dededada$' 2>/dev/null | head -n1
}

window_size_is() {  # WIDTH HEIGHT
    local id
    id=$(main_window) || return 1
    [[ -n "$id" ]] || return 1
    [[ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" == "$1x$2" ]]
}

# A control of the application as a screen reader's user finds it: by what it is called, in any
# of its windows or only in the one of that title (tests/tools/atspi_ui.py).
press() {  # NAME [WINDOW]
    /usr/bin/python3 "$root/tests/tools/atspi_ui.py" press "$app_pid" "$@" 2>>"$work/atspi.log"
}
shows() {  # NAME [WINDOW]
    /usr/bin/python3 "$root/tests/tools/atspi_ui.py" wait "$app_pid" "$@" 2>>"$work/atspi.log"
}

# The desktop's browser signs in.
sign_in() {
    press "Войти через браузер" || fail "no sign-in button to press"
    wait_for 60 window_size_is 550 445 || fail "signing in through the browser did not finish"
    shows "Выйти" || fail "the signed-in window shows no sign-out button"
}

screenshot() {  # NAME
    [[ -n "${VORNIC_SCREENSHOTS:-}" ]] || return 0
    mkdir -p "$VORNIC_SCREENSHOTS"
    local id
    id=$(main_window)
    eval "$(xdotool getwindowgeometry --shell "$id")"
    ffmpeg -loglevel error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" \
        -i "$DISPLAY+$X,$Y" -frames:v 1 "$VORNIC_SCREENSHOTS/$1.png"
}

# The desktop's browser is a desktop entry that hands the page to headless Chromium, which
# presses the sign-in button; launch links go to the application's own desktop entry.
applications="$XDG_DATA_HOME/applications"
mkdir -p "$applications" "$XDG_CONFIG_HOME"
cat >"$work/browser.sh" <<SH
#!/bin/sh
exec python3 "$root/tests/browser/press_signin.py" "\$1" >>"$work/browser.log" 2>&1
SH
chmod +x "$work/browser.sh"
cat >"$applications/vornic-test-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Test browser
Exec=$work/browser.sh %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
cp "$entry" "$applications/vornic-dededada.desktop"
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=vornic-test-browser.desktop
x-scheme-handler/https=vornic-test-browser.desktop
x-scheme-handler/vornic-recorder=vornic-dededada.desktop
LIST

# A Chromium the user has: the application registers the tab bridge's host with it.
mkdir -p "$XDG_CONFIG_HOME/chromium"

# The application against the service under test (a development build reads VORNIC_ORIGIN),
# on the accessibility bus of tests/env/with-accessibility-bus.sh.
export VORNIC_ORIGIN="$VORNIC_TEST_ORIGIN"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$app" >"$log" 2>&1 &
app_pid=$!
wait_for 20 window_size_is 440 204 || fail "the signed-out window (440 x 204) did not appear"
shows "Войти через браузер" || fail "the signed-out window shows no sign-in button"
host_manifest="$XDG_CONFIG_HOME/chromium/NativeMessagingHosts/report.vornic.tab_bridge.json"
host=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["path"])' \
    "$host_manifest") || fail "no tab bridge host manifest for Chromium"
[[ -x "$host" && "$host" == */Contents/Helpers/VornicTabBridge ]] ||
    fail "the host manifest names $host"
