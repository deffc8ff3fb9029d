#!/usr/bin/env bash
# Runs a command beside a private PulseAudio daemon: a null sink as the speakers (its monitor
# is the computer's sound) and a virtual source as the microphone.
set -euo pipefail
runtime=$(mktemp -d /tmp/vornic-pulse.XXXXXX)
chmod 700 "$runtime"
cleanup() {
    [[ -n "${pulse_pid:-}" ]] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT

cat > "$runtime/default.pa" <<PA
load-module module-native-protocol-unix socket=$runtime/native auth-anonymous=1
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=mic_feed sink_properties=device.description=MicFeed
load-module module-virtual-source source_name=test_mic master=mic_feed.monitor
set-default-sink speakers
set-default-source test_mic
PA

export XDG_RUNTIME_DIR="$runtime" HOME="${HOME:-$runtime}"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false \
    -F "$runtime/default.pa" --log-target=file:"$runtime/pulse.log" 2>/dev/null &
pulse_pid=$!
export PULSE_SERVER="unix:$runtime/native"
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "PulseAudio did not start:" >&2; cat "$runtime/pulse.log" >&2; exit 1; }
"$@"
