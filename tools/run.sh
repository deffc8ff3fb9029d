#!/usr/bin/env bash
# Builds the application and runs it on this desktop.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/build.sh"
exec "$build/Vornic Dededada.app/Contents/MacOS/vornic-dededada" "$@"
