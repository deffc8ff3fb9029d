#!/usr/bin/env bash
# The Debian package of the build: made by CPack, clean for lintian, installed into a scratch
# root whose package database is this machine's (so its dependencies must be met by what a
# machine set up by tools/deps.sh has), valid desktop entry and AppStream metadata, the launch
# links' scheme handled by it, the command runs the bundle, marked for the package manager's
# updates, and removed without a trace.
#   package_test.sh CPACK BUILD_DIR IDENTIFIER VERSION
set -euo pipefail
cpack=$1 build=$2 identifier=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(echo "$work"/out/vornic-dededada_*.deb)
[[ -f $deb ]] || fail "no package in $work/out"

# Errors and warnings fail; lintian's informational notes (hardening of a development build,
# executables under /usr/lib, which a bundle has by design) do not.
lintian --fail-on error,warning "$deb" 2>&1 | grep -v "root privileges" ||
    [[ ${PIPESTATUS[0]} -eq 0 ]] || fail "lintian found errors or warnings"

root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
install() {
    dpkg --root="$root" --log=/dev/null --force-script-chrootless "$@" >"$work/dpkg.log" 2>&1 ||
        { grep -v "files list file" "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
install -i "$deb"

share="$root/usr/share"
entry="$share/applications/vornic-dededada.desktop"
desktop-file-validate "$entry" || fail "desktop entry not valid"
grep -qxF "Exec=vornic-dededada %u" "$entry" || fail "entry runs: $(grep ^Exec= "$entry")"
appstreamcli validate --no-net "$share"/metainfo/report.vornic.dededada.metainfo.xml ||
    fail "AppStream metadata not valid"
[[ -s "$share/icons/hicolor/scalable/apps/vornic-dededada.svg" ]] || fail "no icon"
grep -q 'Icon=vornic-dededada' "$entry" || fail "entry names no icon"

# The desktop finds the installed entry as the handler of the launch links.
update-desktop-database "$share/applications"
handler=$(XDG_DATA_DIRS="$share" XDG_DATA_HOME="$work/none" XDG_CONFIG_HOME="$work/none" \
    XDG_CONFIG_DIRS="$work/none" xdg-mime query default x-scheme-handler/vornic-recorder)
[[ $handler == vornic-dededada.desktop ]] || fail "launch links go to '$handler'"
rm "$share/applications/mimeinfo.cache"  # ours, made above; the desktop's trigger makes its own

# The command on the PATH is the bundle's program, which answers what it is.
answer=$("$root/usr/bin/vornic-dededada" --probe)
[[ $answer == "$identifier $version" ]] || fail "probe answered '$answer'"
python3 - "$root/usr/lib/vornic-dededada/Vornic Dededada.app/Contents/Info.json" <<'PY' ||
import json, sys
info = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if info.get("VornicPackageManaged") is True else 1)
PY
    fail "the installed bundle is not marked as the package manager's"

install --purge vornic-dededada
left=$(cd "$root" && find . -path ./var -prune -o -type f -print -o -type l -print)
[[ -z $left ]] || fail "left after removal: $left"
echo "package_test: $(basename "$deb") $(stat -c %s "$deb") bytes, lintian clean, installed and removed"
