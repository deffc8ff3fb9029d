#!/usr/bin/env bash
# Runs a command with a small filesystem of its own (a 128 MiB tmpfs, VORNIC_SMALL_DISK_MIB to
# change it) at $VORNIC_SMALL_DISK, mounted in a private mount namespace so that it goes with the
# command. Exits 77 (skipped) where this account may not mount one.
set -euo pipefail
if [[ ${VORNIC_IN_SMALL_DISK:-} != 1 ]]; then
    if ! unshare --mount --propagation private true 2>/dev/null; then
        echo "with-small-disk: no mount namespace for this account: skipped" >&2
        exit 77
    fi
    point=$(mktemp -d /tmp/vornic-disk.XXXXXX)
    trap 'rmdir "$point" 2>/dev/null || true' EXIT
    status=0
    VORNIC_IN_SMALL_DISK=1 VORNIC_SMALL_DISK="$point" unshare --mount --propagation private \
        "$0" "$@" || status=$?
    exit "$status"
fi
if ! mount -t tmpfs -o "size=${VORNIC_SMALL_DISK_MIB:-128}m,mode=0700" vornic-small-disk \
    "$VORNIC_SMALL_DISK" 2>/dev/null; then
    echo "with-small-disk: cannot mount a tmpfs here: skipped" >&2
    exit 77
fi
"$@"
