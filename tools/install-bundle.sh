#!/usr/bin/env bash
# Installs a built application bundle for the current user as ~/.local/opt/"Vornic Dededada.app",
# replacing an earlier install in one atomic exchange, and registers it with the desktop: its
# desktop entry and the handler of the vornic-recorder launch links point at the installed copy.
#   tools/install-bundle.sh [BUNDLE]      (by default build/Vornic Dededada.app, or BUILD_DIR's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name="Vornic Dededada.app"
bundle=${1:-${BUILD_DIR:-$root/build}/$name}
if [[ ! -x "$bundle/Contents/MacOS/vornic-dededada" || ! -f "$bundle/Contents/Info.json" ||
      ! -f "$bundle/Contents/Resources/vornic-dededada.desktop" ||
      ! -f "$bundle/Contents/Resources/vornic-dededada.svg" ]]; then
    echo "install-bundle: no built application bundle at $bundle" >&2
    exit 1
fi
opt="$HOME/.local/opt"
target="$opt/$name"
mkdir -p "$opt"

# The copy is made beside the install, on the same volume, so that putting it in place is a
# rename; whatever is left in the temporary folder (the earlier install, or a failed copy) goes.
temporary=$(mktemp -d "$opt/.vornic-install-XXXXXX")
cleanup() {
    chmod -R u+rwX "$temporary" 2>/dev/null || true
    rm -rf "$temporary"
}
trap cleanup EXIT
cp -a "$bundle" "$temporary/$name"
if [[ -e "$target" || -L "$target" ]]; then
    # rename(2) cannot put a folder over a folder that holds something: the two are exchanged
    # with renameat2(RENAME_EXCHANGE), as the application's own updater does.
    python3 - "$temporary/$name" "$target" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2
if libc.renameat2(AT_FDCWD, os.fsencode(sys.argv[1]), AT_FDCWD, os.fsencode(sys.argv[2]),
                  RENAME_EXCHANGE) != 0:
    sys.exit("install-bundle: cannot replace %s: %s" % (sys.argv[2], os.strerror(ctypes.get_errno())))
PY
else
    mv -T "$temporary/$name" "$target"
fi

# The bundle's own desktop entry, with Exec pointing at the installed executable: quoted, with
# what the desktop entry format reserves inside quotes escaped, then backslashes doubled for the
# string value, and % doubled. ARGUMENTS follow the program in Exec.
write_entry() {  # template program arguments out
    python3 - "$@" <<'PY'
import sys
template, program, arguments, out = sys.argv[1:]
quoted = program
for reserved in ("\\", '"', "`", "$"):
    quoted = quoted.replace(reserved, "\\" + reserved)
quoted = quoted.replace("\\", "\\\\").replace("%", "%%")
lines = []
for line in open(template, encoding="utf-8").read().splitlines():
    lines.append('Exec="%s" %s' % (quoted, arguments) if line.startswith("Exec=") else line)
with open(out, "w", encoding="utf-8") as f:
    f.write("\n".join(lines) + "\n")
PY
}
program="$target/Contents/MacOS/vornic-dededada"
template="$target/Contents/Resources/vornic-dededada.desktop"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
entry="$applications/vornic-dededada.desktop"
write_entry "$template" "$program" "%u" "$entry.partial"
mv -f "$entry.partial" "$entry"

# The start at each log-in, hidden, unless the user turned it off in the preferences.
config="${XDG_CONFIG_HOME:-$HOME/.config}"
start_off=$(python3 - "$config/vornic-dededada/settings.json" <<'PY'
import json, sys
try:
    print("yes" if json.load(open(sys.argv[1], encoding="utf-8")).get("startAtLogin") is False else "no")
except (OSError, ValueError, AttributeError):
    print("no")
PY
)
if [[ $start_off == no ]]; then
    mkdir -p "$config/autostart"
    autostart="$config/autostart/vornic-dededada.desktop"
    write_entry "$template" "$program" "--at-login" "$autostart.partial"
    # Started, not a handler of launch links.
    sed -i '/^MimeType=/d' "$autostart.partial"
    printf 'NoDisplay=true\nX-GNOME-Autostart-enabled=true\n' >>"$autostart.partial"
    mv -f "$autostart.partial" "$autostart"
fi
# The icon that the entries name, in the user's own icon theme folder.
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$icons"
cp -f "$target/Contents/Resources/vornic-dededada.svg" "$icons/"

if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null; then
    xdg-mime default vornic-dededada.desktop x-scheme-handler/vornic-recorder || true
fi
echo "Installed $target; launch links (vornic-recorder://) open it."
