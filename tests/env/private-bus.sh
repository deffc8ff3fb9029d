# Sourced by the scripts that need a D-Bus of their own. start_private_bus TYPE FOLDER starts a
# dbus-daemon of that type (session or system) that activates nothing: only the services that the
# caller starts itself are on it. Its socket (FOLDER/bus for a session bus, where the desktop's
# own session bus would be), configuration and log go into FOLDER; it sets
# private_bus_pid and private_bus_address, or says why on standard error and returns 1.
source "$(dirname "${BASH_SOURCE[0]}")/daemon.sh"

start_private_bus() {
    local type=$1 folder=$2 socket=$2/bus
    [[ "$type" == session ]] || socket="$folder/$type-bus"
    cat >"$folder/$type-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$folder/$type-bus.conf" --nofork --print-address=3 \
        3>"$folder/$type-bus.address" 2>"$folder/$type-bus.log" &
    private_bus_pid=$!
    # The address is printed once the bus listens.
    await_daemon dbus-daemon "$private_bus_pid" "$folder/$type-bus.address" \
        "$folder/$type-bus.log" || return 1
    private_bus_address=$(head -n1 "$folder/$type-bus.address")
}
