# Sourced by the end-to-end scripts on GNOME on Wayland (inside tests/env/with-gnome-wayland.sh and
# tests/env/with-service.sh) after tests/app/e2e_prologue.sh: GNOME's secret store on the
# session's bus, unlocked as at log-in, the helpers and handlers of tests/app/desktop_handlers.sh,
# and `start_app` and `sign_in` for the application as a Wayland client of mutter.
[[ -n "${WAYLAND_DISPLAY:-}" && -n "${VORNIC_GNOME_DIALOG:-}" ]] ||
    fail "run this inside tests/env/with-gnome-wayland.sh"

printf %s vornic-test | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$work/keyring.log" 2>&1 &
pids+=($!)
secrets_on_bus() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets | grep -q true
}
wait_for 15 secrets_on_bus || fail "gnome-keyring did not start"

source "$root/tests/app/desktop_handlers.sh"

# The application against the service under test, its controls on the accessibility bus.
start_app() {
    VORNIC_ORIGIN="$VORNIC_TEST_ORIGIN" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
        QT_QPA_PLATFORM=wayland "$app" >"$log" 2>&1 &
    app_pid=$!
}

# The desktop's browser signs in.
sign_in() {
    shows "Войти через браузер" || fail "the signed-out window shows no sign-in button"
    press "Войти через браузер" || fail "no sign-in button to press"
    shows "Выйти" || fail "signing in through the browser did not finish"
}

stored_count() { state_json 'sum(1 for r in s["recordings"] if r["status"] == "STORED")'; }
stored() { [[ "$(stored_count)" == "$1" ]]; }
