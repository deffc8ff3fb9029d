#!/usr/bin/env bash
# Runs a command with a private D-Bus system bus (DBUS_SYSTEM_BUS_ADDRESS) that activates
# nothing: only the services that the command starts itself (a stand-in of logind) are on it.
set -euo pipefail
runtime=$(mktemp -d /tmp/vornic-system-bus.XXXXXX)
cleanup() {
    [[ -n "${bus_pid:-}" ]] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT

cat > "$runtime/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$runtime/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$runtime/session.conf" --nofork --print-address=3 \
    3>"$runtime/address" 2>"$runtime/bus.log" &
bus_pid=$!
for _ in $(seq 100); do
    [[ -s "$runtime/address" ]] && break
    kill -0 "$bus_pid" 2>/dev/null || break
    sleep 0.1
done
[[ -s "$runtime/address" ]] || { echo "dbus-daemon did not start:" >&2; cat "$runtime/bus.log" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS="$(head -n1 "$runtime/address")"
"$@"
