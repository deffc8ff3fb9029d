#!/usr/bin/env bash
# Runs a command with the desktop's accessibility bus (AT-SPI2) switched on, as a screen reader
# would have it: the bus launcher of at-spi2-core on the session bus (run inside
# with-session-bus.sh), its own bus daemon and the registry. The bus's socket goes into a private
# runtime folder so that parallel runs do not meet.
set -euo pipefail
runtime=$(mktemp -d /tmp/vornic-a11y.XXXXXX)
chmod 700 "$runtime"
cleanup() {
    [[ -n "${launcher_pid:-}" ]] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$runtime
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$runtime/launcher.log" 2>&1 &
launcher_pid=$!
address=""
for _ in $(seq 100); do
    address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress 2>/dev/null) && break
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -n "$address" ]] || { echo "the accessibility bus did not start:" >&2; cat "$runtime/launcher.log" >&2; exit 1; }
"$@"
