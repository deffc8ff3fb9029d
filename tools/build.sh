#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR to change it); arguments go to cmake's configure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/tools/deps.sh"
launcher=()
if command -v ccache >/dev/null; then
    # Worktrees of one checkout share compiled objects when paths are taken relative to it.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
    # With debug information ccache keys on the build folder unless told not to.
    export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DVORNIC_DEVELOPMENT=ON --log-level=WARNING "${launcher[@]}" "$@"
cmake --build "$build"
