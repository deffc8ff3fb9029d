#!/usr/bin/env bash
# The build lays the application out as a bundle folder: the executable, the session helper, the
# browser extension (a folder, and an add-on file for Firefox) with its host, and the information file with the identifier and the short
# version.
set -euo pipefail
bundle=$1
identifier=$2
version=$3
fail() { echo "bundle_layout: $*" >&2; exit 1; }
[[ -x "$bundle/Contents/MacOS/vornic-dededada" ]] || fail "no main executable"
[[ -x "$bundle/Contents/Helpers/VornicSession" ]] || fail "no session helper"
[[ -x "$bundle/Contents/Helpers/VornicTabBridge" ]] || fail "no tab bridge host"
[[ -f "$bundle/Contents/Resources/browser-extension/manifest.json" ]] || fail "no browser extension"
python3 - "$bundle/Contents/Resources/browser-extension-firefox.xpi" <<'PY' || fail "no Firefox add-on"
import json, sys, zipfile
addon = zipfile.ZipFile(sys.argv[1])
assert json.loads(addon.read("manifest.json"))["browser_specific_settings"]["gecko"]["id"]
assert b"connectNative" in addon.read("bridge.js")
PY
python3 - "$bundle/Contents/Info.json" "$identifier" "$version" <<'PY' || fail "wrong information file"
import json, sys
info = json.load(open(sys.argv[1]))
assert info["CFBundleIdentifier"] == sys.argv[2], info
assert info["CFBundleShortVersionString"] == sys.argv[3], info
PY
# The helper answers its fixed interface: an unknown command is refused.
if "$bundle/Contents/Helpers/VornicSession" unknown 2>/dev/null; then fail "helper accepted an unknown command"; fi
echo "bundle layout ok"
