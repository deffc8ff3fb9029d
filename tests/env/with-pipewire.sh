#!/usr/bin/env bash
# Runs a command beside a private PipeWire daemon with its session manager, on which a test
# picture of one colour (R 40, G 160, B 200; 640x360) is a video source node, as a compositor's
# screen cast is. Exports its node id and the PipeWire socket. Needs a session bus (WirePlumber
# uses it), so it runs inside tests/env/with-session-bus.sh.
set -euo pipefail
runtime=$(mktemp -d /tmp/vornic-pipewire.XXXXXX)
chmod 700 "$runtime"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$runtime"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$runtime"
unset PIPEWIRE_REMOTE
pipewire >"$runtime/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -S "$runtime/pipewire-0" ]] && break
    sleep 0.1
done
[[ -S "$runtime/pipewire-0" ]] || { echo "PipeWire did not start:" >&2; cat "$runtime/pipewire.log" >&2; exit 1; }
# Links the recording's stream to the node it names.
wireplumber >"$runtime/wireplumber.log" 2>&1 &
pids+=($!)
gst-launch-1.0 -q videotestsrc is-live=true pattern=solid-color foreground-color=0xff28a0c8 \
    ! video/x-raw,format=BGRx,width=640,height=360,framerate=30/1 \
    ! pipewiresink mode=provide \
        stream-properties="p,media.class=Video/Source,node.name=vornic-test-screen" \
    >"$runtime/producer.log" 2>&1 &
pids+=($!)

node=""
for _ in $(seq 100); do
    node=$(pw-dump 2>/dev/null | /usr/bin/python3 -c '
import json, sys
for item in json.load(sys.stdin):
    props = (item.get("info") or {}).get("props") or {}
    if props.get("node.name") == "vornic-test-screen":
        print(item["id"])' 2>/dev/null || true)
    [[ -n "$node" ]] && break
    sleep 0.1
done
[[ -n "$node" ]] || { echo "no test picture node:" >&2; cat "$runtime"/*.log >&2; exit 1; }
export VORNIC_PIPEWIRE_NODE="$node" VORNIC_PIPEWIRE_SOCKET="$runtime/pipewire-0"
"$@"
