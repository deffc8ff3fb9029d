#!/usr/bin/env bash
# Runs a command with a private D-Bus system bus (DBUS_SYSTEM_BUS_ADDRESS) that activates
# nothing: only the services that the command starts itself (a stand-in of logind) are on it.
exec "$(dirname "$0")/with-private-bus.sh" system "$@"
