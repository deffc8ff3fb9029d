#!/usr/bin/env bash
# Builds the application and runs it on this desktop against the local service: the service
# starts on https://127.0.0.1:8443 (the service origin of the build) unless one already answers
# there, and stops when the application ends. Registers the launch links' URL scheme with the
# desktop and says where the recordings go.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
port=8443
origin="https://127.0.0.1:$port"

"$root/tools/build.sh"
bundle="$build/Vornic Dededada.app"
app="$bundle/Contents/MacOS/vornic-dededada"

# The development build trusts the certificate in the build folder's local-service/.
cert_dir="$build/local-service"
"$root/tools/local-service/make-cert.sh" "$cert_dir"
data="${XDG_DATA_HOME:-$HOME/.local/share}/vornic-dededada-service"

service_pid=""
stop_service() {
    if [[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null; then
        wait "$service_pid" 2>/dev/null || true
    fi
}
trap stop_service EXIT
trap 'exit 130' INT TERM

answers() {
    curl -sf -o /dev/null --max-time 2 --cacert "$cert_dir/cert.pem" "$origin/__admin/health"
}
if answers; then
    echo "The local service already answers on $origin; using it."
else
    mkdir -p "$data"
    python3 "$root/tools/local-service/vornic_service.py" --port "$port" \
        --cert "$cert_dir/cert.pem" --key "$cert_dir/key.pem" --data "$data" --quiet &
    service_pid=$!
    for _ in $(seq 100); do
        answers && break
        kill -0 "$service_pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! answers; then
        echo "The local service did not start on $origin (is the port taken by something else?)." >&2
        exit 1
    fi
    echo "The local service runs on $origin; its data is in $data."
fi

# Launch links (vornic-recorder://open/...) from the service's web page open this build.
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
cp "$bundle/Contents/Resources/vornic-dededada.desktop" "$applications/vornic-dededada.desktop"
if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$applications" || true
fi
if command -v xdg-mime >/dev/null; then
    xdg-mime default vornic-dededada.desktop x-scheme-handler/vornic-recorder || true
fi

# The recordings folder is "Vornic Dededada" in the user's videos folder.
videos=$(xdg-user-dir VIDEOS 2>/dev/null || true)
if [[ -z "$videos" || "$videos" == "$HOME" || "$videos" == "$HOME/" ]]; then
    videos="$HOME/Videos"
fi
echo "Recordings are kept in: $videos/Vornic Dededada"

# The application talks to the service started above (its build setting), nothing else.
unset VORNIC_ORIGIN
status=0
"$app" "$@" || status=$?
exit "$status"
