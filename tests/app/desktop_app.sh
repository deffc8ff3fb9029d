# Sourced by the end-to-end scripts after tests/app/e2e_prologue.sh on an X11 desktop: the helpers
# and handlers of tests/app/desktop_handlers.sh, the window's size read from the X server, then
# the application started against the service under test, signed out. Sets `app_pid`.

source "$root/tests/app/desktop_handlers.sh"

main_window() {
    xdotool search --onlyvisible --name '^Vornic Dededada$' 2>/dev/null | head -n1
}

window_size_is() {  # WIDTH HEIGHT
    local id
    id=$(main_window) || return 1
    [[ -n "$id" ]] || return 1
    [[ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" == "$1x$2" ]]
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
