# Sourced by the end-to-end scripts after tests/app/e2e_prologue.sh, on any desktop: helpers to
# ask the local service and to drive the application's windows by accessible name, and the
# desktop's handlers: the default browser (headless Chromium that presses the sign-in button) and
# the application's own desktop entry for launch links. Needs `app_pid` set before `press` or
# `shows` are used.

admin() {  # METHOD PATH [JSON]
    curl -sf --cacert "$VORNIC_TEST_CA" -X "$1" -H 'Content-Type: application/json' \
        ${3:+--data "$3"} "$VORNIC_TEST_ORIGIN$2"
}

state_json() {  # a Python expression over the service's admin state `s`
    admin GET /__admin/state | python3 -c "import json, sys; s = json.load(sys.stdin); print($1)"
}

# A control of the application as a screen reader's user finds it: by what it is called, in any
# of its windows or only in the one of that title (tests/tools/atspi_ui.py).
press() {  # NAME [WINDOW]
    /usr/bin/python3 "$root/tests/tools/atspi_ui.py" press "$app_pid" "$@" 2>>"$work/atspi.log"
}
shows() {  # NAME [WINDOW]
    /usr/bin/python3 "$root/tests/tools/atspi_ui.py" wait "$app_pid" "$@" 2>>"$work/atspi.log"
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
