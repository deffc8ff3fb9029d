#!/usr/bin/env bash
# tools/install-bundle.sh installs into a home of its own (with a space and a "$" in its path):
# the desktop entry runs the installed copy, and a second install replaces the first whole.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'chmod -R u+rwX "$work"; rm -rf "$work"' EXIT
fail() { echo "install_bundle_test: $*" >&2; exit 1; }

make_bundle() {  # folder version
    mkdir -p "$1/Contents/MacOS" "$1/Contents/Resources"
    printf '{"CFBundleShortVersionString": "%s"}\n' "$2" >"$1/Contents/Info.json"
    printf '#!/bin/true\n' >"$1/Contents/MacOS/vornic-dededada"
    chmod 755 "$1/Contents/MacOS/vornic-dededada"
    printf '[Desktop Entry]\nType=Application\nExec="/build/x" %%u\nMimeType=x-scheme-handler/vornic-recorder;\n' \
        >"$1/Contents/Resources/vornic-dededada.desktop"
    printf '<svg xmlns="http://www.w3.org/2000/svg"/>\n' >"$1/Contents/Resources/vornic-dededada.svg"
    # A read-only folder, as a bundle copied out of an installer image may have.
    mkdir -p "$1/Contents/Resources/fixed"
    chmod 555 "$1/Contents/Resources/fixed"
}

home="$work/home dir\$1"
mkdir -p "$home"
make_bundle "$work/one/Vornic Dededada.app" 1.0.0
make_bundle "$work/two/Vornic Dededada.app" 2.0.0
touch "$work/two/Vornic Dededada.app/Contents/Resources/only-in-two"

export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config"
"$script" "$work/one/Vornic Dededada.app" >/dev/null
installed="$home/.local/opt/Vornic Dededada.app"
grep -q 1.0.0 "$installed/Contents/Info.json" || fail "first install missing"
entry="$home/.local/share/applications/vornic-dededada.desktop"
# The home's "$" is escaped for the quoted argument, and that backslash doubled for the value.
expected="Exec=\"$work/home dir\\\\\$1/.local/opt/Vornic Dededada.app/Contents/MacOS/vornic-dededada\" %u"
grep -qxF "$expected" "$entry" || fail "desktop entry: $(grep Exec= "$entry") expected $expected"
grep -qxF "MimeType=x-scheme-handler/vornic-recorder;" "$entry" || fail "scheme not registered"
[[ -f "$home/.local/share/icons/hicolor/scalable/apps/vornic-dededada.svg" ]] || fail "no icon"

# The start at log-in runs the installed copy hidden; it handles no links.
autostart="$home/.config/autostart/vornic-dededada.desktop"
expected_start="Exec=\"$work/home dir\\\\\$1/.local/opt/Vornic Dededada.app/Contents/MacOS/vornic-dededada\" --at-login"
grep -qxF "$expected_start" "$autostart" ||
    fail "autostart entry: $(grep Exec= "$autostart" 2>&1) expected $expected_start"
! grep -q '^MimeType=' "$autostart" || fail "autostart entry handles links"
# A user who turned the start off keeps it off through a new install.
rm "$autostart"
mkdir -p "$home/.config/vornic-dededada"
printf '{"startAtLogin": false}\n' >"$home/.config/vornic-dededada/settings.json"
"$script" "$work/one/Vornic Dededada.app" >/dev/null
[[ ! -e "$autostart" ]] || fail "autostart entry made although the start is off"
rm "$home/.config/vornic-dededada/settings.json"

"$script" "$work/two/Vornic Dededada.app" >/dev/null
grep -q 2.0.0 "$installed/Contents/Info.json" || fail "second install did not replace the first"
[[ -e "$autostart" ]] || fail "autostart entry not made again with the start on"
[[ -e "$installed/Contents/Resources/only-in-two" ]] || fail "second install incomplete"
leftovers=$(find "$home/.local/opt" -mindepth 1 -maxdepth 1 ! -name "Vornic Dededada.app")
[[ -z "$leftovers" ]] || fail "left behind: $leftovers"
echo "install bundle ok"
