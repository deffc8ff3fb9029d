#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring: a real Secret
# Service that starts empty and disappears with the command.
set -euo pipefail
if [[ -z "${VORNIC_IN_KEYRING_SESSION:-}" ]]; then
    home=$(mktemp -d /tmp/vornic-keyring.XXXXXX)
    trap 'rm -rf "$home"' EXIT
    mkdir -m 700 "$home/runtime"
    VORNIC_IN_KEYRING_SESSION=1 HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
        XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        dbus-run-session -- "$0" "$@"
    exit $?
fi
# An empty password would create no keyring at all, and every write would fail.
printf %s "vornic-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
"$@"
