#!/usr/bin/env bash
# Builds and runs the tests; the tests start the sound server, display and secret store they
# need. Arguments go to ctest: `tools/test.sh -L quick` runs only the tests that need none of
# them, `tools/test.sh -R update` those whose name matches.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/build.sh"
cd "$build"
ctest --output-on-failure "$@"
