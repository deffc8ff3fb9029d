#!/usr/bin/env bash
# Builds the Debian package of a release: a build of its own (build-release/, or BUILD_DIR) that
# trusts the system's certificates only, with Debian's hardening flags, then CPack. Arguments go
# to cmake's configure (for example -DVORNIC_ORIGIN=https://… -DVORNIC_VERSION=1.2.3). The package
# manager updates a package install, so no update key is needed; a release passes the same
# -DVORNIC_UPDATE_KEY_SHA256 as its bundle so that both are one build.
#   tools/package.sh [cmake arguments]    → build-release/vornic-dededada_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-release}
"$root/tools/deps.sh"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIC_DEVELOPMENT=OFF \
    -DVORNIC_UNSIGNED_BUILD=ON \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    --log-level=WARNING "$@"
cmake --build "$build" --target vornic-dededada VornicSession VornicTabBridge
cd "$build"
cpack -G DEB -B "$build"
lintian --fail-on error,warning "$build"/vornic-dededada_*.deb
