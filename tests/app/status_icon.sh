#!/usr/bin/env bash
# The start at log-in on a desktop with a status-icon host (a tray, or GNOME's AppIndicator
# extension; here the test's own host on the session bus): no window, and the icon registered
# with the application's name as its tooltip, its menu and "Active" status.
#   status_icon.sh PROGRAM WATCHER
source "$(dirname "$0")/e2e_prologue.sh"
program=$1 watcher=$2

"$watcher" "$work/items" 2>"$work/watcher.log" &
pids+=($!)
wait_for 10 test -e "$work/READY" || fail "the status host did not start: $(cat "$work/watcher.log")"

"$program" --at-login >"$work/app.log" 2>&1 &
pids+=($!)
wait_for 30 test -s "$work/items" || fail "no status icon registered"
/usr/bin/python3 - "$work/items" <<'PY' || fail "the status icon is not as it should be"
import json, sys
item = json.loads(open(sys.argv[1], encoding="utf-8").readline())
properties = item.get("properties")
if properties is None:
    sys.exit("the icon could not be read: %s" % item.get("error"))
tooltip = properties.get("ToolTip", ["", [], "", ""])
checks = {
    "status": properties.get("Status") == "Active",
    "tooltip": "Vornic Dededada" in (tooltip[2], tooltip[3]),
    "menu": properties.get("Menu", "/") not in ("", "/"),
    "icon": bool(properties.get("IconPixmap")) or bool(properties.get("IconName")),
}
failed = [name for name, ok in checks.items() if not ok]
if failed:
    sys.exit("wrong %s in %s" % (", ".join(failed), json.dumps(properties, ensure_ascii=False)))
PY
xdotool search --onlyvisible --name '^Vornic Dededada$' >/dev/null 2>&1 &&
    fail "the start at log-in showed the window"
echo "status icon ok"
