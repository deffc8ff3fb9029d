#!/usr/bin/env bash
# Runs a command on a private D-Bus of the type given first (session or system) that activates
# nothing: only the services that the command starts itself (a fake desktop portal, a stand-in of
# logind) are on it. Usage: with-private-bus.sh session|system COMMAND...
set -euo pipefail
type=$1
shift
source "$(dirname "$0")/private-bus.sh"
runtime=$(mktemp -d "/tmp/vornic-$type-bus.XXXXXX")
cleanup() {
    [[ -n "${private_bus_pid:-}" ]] && kill "$private_bus_pid" 2>/dev/null &&
        wait "$private_bus_pid" 2>/dev/null || true
    rm -rf "$runtime"
}
trap cleanup EXIT
start_private_bus "$type" "$runtime" || exit 1
case $type in
    session) export DBUS_SESSION_BUS_ADDRESS=$private_bus_address ;;
    system) export DBUS_SYSTEM_BUS_ADDRESS=$private_bus_address ;;
    *) echo "no such bus type: $type" >&2; exit 2 ;;
esac
"$@"
