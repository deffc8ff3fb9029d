#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring: a real Secret
# Service that starts empty and disappears with the command.
set -euo pipefail
if [[ -z "${VORNIC_IN_KEYRING_SESSION:-}" ]]; then
    home=$(mktemp -d /tmp/vornic-keyring.XXXXXX)
    # The session activates desktop services on demand; the document portal among them mounts a
    # FUSE folder in the runtime folder, which must be unmounted before the folder can go.
    remove_home() {
        local mount
        while read -r mount; do
            fusermount3 -uz "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true
        done < <(findmnt -rn -o TARGET | grep -F "$home/" || true)
        rm -rf "$home" || echo "with-keyring.sh: could not remove $home" >&2
    }
    trap remove_home EXIT
    mkdir -m 700 "$home/runtime"
    VORNIC_IN_KEYRING_SESSION=1 HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
        XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        dbus-run-session -- "$0" "$@"
    exit $?
fi
# VORNIC_KEYRING=locked locks the login keyring once it is made; VORNIC_KEYRING=absent makes
# none (an empty password creates no keyring, and every write fails).
case "${VORNIC_KEYRING:-unlocked}" in
    absent) password= ;;
    *) password=vornic-test ;;
esac
printf %s "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
if [[ ${VORNIC_KEYRING:-} == locked ]]; then
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.Lock \
        array:objpath:/org/freedesktop/secrets/collection/login >/dev/null
fi
"$@"
