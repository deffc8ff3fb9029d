#!/usr/bin/env bash
# Builds and runs every test; the tests start the sound server, display and secret store they need.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/build.sh"
cd "$build"
ctest --output-on-failure --timeout 600
