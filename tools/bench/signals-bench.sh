#!/usr/bin/env bash
# Times one `windows()` sample of the meeting signals against a real EWMH window list (Openbox
# on a private Xvfb) with N windows, /proc and a private sound server: wall and CPU time per
# sample. Figures only, no goals.
#
# usage: tools/bench/signals-bench.sh [BUILD_DIR]     (default: build)
# environment: WINDOWS (counts, default 10,50,200), REPETITIONS (default 50)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target signals_bench >/dev/null  # not part of the default build
"$root/tests/env/with-xvfb.sh" "$root/tests/env/with-openbox.sh" "$root/tests/env/with-pulse.sh" \
    "$build/tools/bench/signals_bench"
