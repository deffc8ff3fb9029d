# Sourced first by the end-to-end scripts that drive the desktop application, with the
# application's executable and desktop entry as their arguments. Sets `app`, `entry`, `root`,
# `work` (a scratch folder whose *.log files are shown on failure), `app_pid` (for the application
# once started) and `pids` (further processes of the script, ended with it), and defines `fail`.
set -euo pipefail
app=$1
entry=$2
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d /tmp/vornic-e2e.XXXXXX)
app_pid=""
pids=()
cleanup() {
    # Some may have ended already; the others are still ended.
    ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null || true
    if [[ -n "$app_pid" ]] && kill "$app_pid" 2>/dev/null; then
        wait "$app_pid" 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    rm -rf "$work" 2>/dev/null || true  # a browser's helpers may still be writing
}
trap cleanup EXIT

# Says what failed, with the end of every log, the windows on screen and (with
# VORNIC_SCREENSHOTS) the screen, and ends the script.
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$work"/*.log; do
        [[ -e "$log" ]] || continue
        echo "--- $(basename "$log" .log) output ---" >&2
        tail -n 60 "$log" >&2
    done
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        echo "window $id: $(xdotool getwindowname "$id") pid $(xdotool getwindowpid "$id" 2>/dev/null)" >&2
    done
    if [[ -n "${VORNIC_SCREENSHOTS:-}" ]]; then
        mkdir -p "$VORNIC_SCREENSHOTS"
        ffmpeg -loglevel error -y -f x11grab -i "$DISPLAY" -frames:v 1 "$VORNIC_SCREENSHOTS/failed.png"
    fi
    exit 1
}
