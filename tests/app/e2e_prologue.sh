# Sourced first by the end-to-end scripts of the application. Sets `root`, `work` (a scratch
# folder; its *.log files are shown on failure), `log` (the application's output there), `app_pid`
# (the application once started) and `pids` (further processes of the script), all of which end
# with the script; defines `fail`, `wait_for`, `listening` and `meeting_settings`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d /tmp/vornic-e2e.XXXXXX)
log="$work/app.log"
app_pid=""
pids=()

# Asks a process to end and, should it not within 10 s, ends it.
end_process() {  # PID
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    local pid
    for pid in "${pids[@]}" $app_pid; do
        end_process "$pid"
    done
    wait 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true  # a browser's helpers may still be writing
}
trap cleanup EXIT

# Says what failed, with the end of every log, the windows on screen and (with
# VORNIC_SCREENSHOTS) the screen, and ends the script.
fail() {
    echo "FAIL: $*" >&2
    local each
    for each in "$work"/*.log; do
        [[ -e "$each" ]] || continue
        echo "--- $(basename "$each" .log) output ---" >&2
        tail -n 60 "$each" >&2
    done
    [[ -n "${DISPLAY:-}" ]] || exit 1
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "window $id: $(xdotool getwindowname "$id") pid $(xdotool getwindowpid "$id" 2>/dev/null)" >&2
    done
    if [[ -n "${VORNIC_SCREENSHOTS:-}" ]]; then
        mkdir -p "$VORNIC_SCREENSHOTS"
        ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$VORNIC_SCREENSHOTS/failed.png"
    fi
    exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The running instance listens once its relay socket is in the user's runtime folder.
listening() {
    compgen -G "$XDG_RUNTIME_DIR/*.launch" >/dev/null
}

# Detection's switches as the user chose them, before the application starts (a JSON object of
# settings); each detection pass goes to the application's output, for when a meeting is not
# taken up.
meeting_settings() {  # JSON
    mkdir -p "$XDG_CONFIG_HOME/vornic-dededada"
    echo "$1" >"$XDG_CONFIG_HOME/vornic-dededada/settings.json"
    export QT_LOGGING_RULES="vornic.detector.debug=true"
}
