#!/usr/bin/env bash
# Runs a command inside a real GNOME on Wayland without a display: mutter headless with one
# virtual 1920x1080 monitor (and Xwayland), PipeWire with WirePlumber, the accessibility bus, the
# permission store and the desktop portal with GNOME's backend, all on a private session bus that
# activates nothing on demand and with private HOME, XDG_* and runtime folders. Everything is
# started and stopped by PID. The portal's dialogs are answered with tests/tools/gnome_dialog.py.
#
# Exports WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (Xwayland's), DBUS_SESSION_BUS_ADDRESS,
# XDG_RUNTIME_DIR, VORNIC_GNOME_DIALOG (the helper's path) and VORNIC_MUTTER_PID. VORNIC_GNOME_DATA keeps the
# permission store in that folder instead of a fresh one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d /tmp/vornic-gnome.XXXXXX)
chmod 700 "$root"
pids=()
cleanup() {
    # Mutter's own children (Xwayland) outlive it for a moment; one still exiting would remove
    # the X socket of a display that a later test's Xvfb has taken over meanwhile.
    local children=()
    for pid in "${pids[@]}"; do
        children+=($(pgrep -P "$pid" 2>/dev/null || true))
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
    done
    for child in "${children[@]}"; do
        kill "$child" 2>/dev/null || true
        for _ in $(seq 100); do
            kill -0 "$child" 2>/dev/null || break
            sleep 0.05
        done
    done
    rm -rf "$root"
}
trap cleanup EXIT

fail() {
    echo "$1" >&2
    tail -n 20 "$root"/*.log >&2 || true
    exit 1
}

# Waits until the command succeeds, for at most 15 s.
wait_for() {
    for _ in $(seq 150); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

on_bus() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

mkdir -p "$root"/{home,config,cache,runtime}
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_CACHE_HOME="$root/cache"
export XDG_DATA_HOME="${VORNIC_GNOME_DATA:-$root/data}" XDG_RUNTIME_DIR="$root/runtime"
mkdir -p "$XDG_DATA_HOME"
export XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland
# The dialog's labels are matched in English.
export LANG=C.UTF-8 LANGUAGE=C
# GTK and GIO take nothing from a desktop that is not this one.
export GSETTINGS_BACKEND=memory GTK_USE_PORTAL=0 NO_AT_BRIDGE=0
unset DISPLAY WAYLAND_DISPLAY PIPEWIRE_REMOTE SESSION_MANAGER

source "$here/private-bus.sh"
start_private_bus session "$root/runtime" || fail "dbus-daemon did not start"
pids+=("$private_bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$private_bus_address

pipewire >"$root/pipewire.log" 2>&1 &
pids+=($!)
# WirePlumber exits when PipeWire's socket is not there yet.
wait_for test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start"
wireplumber >"$root/wireplumber.log" 2>&1 &
pids+=($!)
# The sound server's PulseAudio side, through which the desktop's streams are read, as GNOME runs it.
pipewire-pulse >"$root/pipewire-pulse.log" 2>&1 &
pids+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "pipewire-pulse did not start"

/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >"$root/a11y.log" 2>&1 &
pids+=($!)
wait_for on_bus org.a11y.Bus || fail "the accessibility bus did not start"

mutter --wayland --headless --virtual-monitor 1920x1080 --wayland-display=vornic-wayland \
    >"$root/mutter.log" 2>&1 &
pids+=($!)
export VORNIC_MUTTER_PID=$!
wait_for on_bus org.gnome.Mutter.ScreenCast || fail "mutter did not start"
export WAYLAND_DISPLAY=vornic-wayland

/usr/libexec/xdg-permission-store >"$root/permission-store.log" 2>&1 &
pids+=($!)
wait_for on_bus org.freedesktop.impl.portal.PermissionStore || fail "no permission store"
/usr/libexec/xdg-desktop-portal-gnome >"$root/portal-gnome.log" 2>&1 &
pids+=($!)
wait_for on_bus org.freedesktop.impl.portal.desktop.gnome || fail "no GNOME portal backend"
/usr/libexec/xdg-desktop-portal >"$root/portal.log" 2>&1 &
pids+=($!)
wait_for on_bus org.freedesktop.portal.Desktop || fail "no desktop portal"

# Xwayland's display: mutter writes its socket once it listens.
xdisplay=""
for _ in $(seq 150); do
    xdisplay=$(grep -oE 'Using public X11 display :[0-9]+' "$root/mutter.log" | grep -oE ':[0-9]+$' |
        head -n1 || true)
    [[ -n "$xdisplay" ]] && break
    sleep 0.1
done
if [[ -n "$xdisplay" ]]; then
    # Xwayland admits the clients that hold mutter's cookie.
    export DISPLAY="$xdisplay"
    export XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
fi
export VORNIC_GNOME_DIALOG="$here/../tools/gnome_dialog.py"
"$@"
