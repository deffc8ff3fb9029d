#!/usr/bin/env bash
# A new log-in after the per-user install, simulated by running the autostart entry that the
# install wrote: the application runs with no window shown; a start from the menu shows it.
# Runs through tests/env/with-keyring.sh (a home of its own), with-xvfb.sh and with-service.sh.
# Usage: autostart.sh INSTALL_SCRIPT BUNDLE
source "$(dirname "$0")/e2e_prologue.sh"
install=$1
bundle=$2
export VORNIC_ORIGIN="$VORNIC_TEST_ORIGIN"  # read by development builds only
visible() { xdotool search --onlyvisible --name '^Vornic Dededada$' >/dev/null 2>&1; }

"$install" "$bundle" >>"$log"
entry="${XDG_CONFIG_HOME:-$HOME/.config}/autostart/vornic-dededada.desktop"
[[ -f $entry ]] || fail "the install wrote no autostart entry"
# The Exec value as the desktop runs it: the string value's escapes, then the quoted arguments.
mapfile -t command < <(python3 - "$entry" <<'PY'
import re, shlex, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value = re.sub(r"\\(.)", r"\1", line[5:].rstrip("\n"))
        print("\n".join(shlex.split(value.replace("%%", "%"))))
PY
)
"${command[@]}" >>"$log" 2>&1 &
app_pid=$!
wait_for 10 listening || fail "the autostarted instance did not start"
# A link without a ticket is taken by the running instance's event loop and shows nothing: once
# it is handed over, that instance has finished its start.
timeout 10 "${command[0]}" "vornic-recorder://nothing" >>"$log" 2>&1 ||
    fail "the relayed launch did not end by itself"
kill -0 "$app_pid" 2>/dev/null || fail "the autostarted instance ended"
visible && fail "the start at log-in showed the window"

# A start from the application menu (the desktop entry's program, no argument) shows it.
timeout 10 "${command[0]}" >>"$log" 2>&1 || fail "the menu start did not end by itself"
for _ in $(seq 100); do
    visible && break
    sleep 0.1
done
visible || fail "the menu start did not show the window"
echo "autostart ok"
