# Sourced by the scripts of tests/env that start a daemon which writes to a file (its address or
# display) once it accepts connections. await_daemon NAME PID FILE LOG waits up to 15 s for FILE
# to fill while PID runs; when it does not, it says so with the daemon's LOG and returns 1.
await_daemon() {
    local name=$1 pid=$2 file=$3 log=$4
    for _ in $(seq 150); do
        [[ -s "$file" ]] && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -s "$file" ]] && return 0
    echo "$name did not start:" >&2
    cat "$log" >&2
    return 1
}
