#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus that activates nothing: only the services that
# the command starts itself (a fake desktop portal, for one) are on it.
exec "$(dirname "$0")/with-private-bus.sh" session "$@"
