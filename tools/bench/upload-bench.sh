#!/usr/bin/env bash
# Uploads a generated recording to the local service over loopback twice per round: once through
# the service client (upload_bench, the real API::upload) and once as the same multipart body
# with curl to the same kind of content endpoint. Prints both throughputs, their ratio, both CPU
# times per GiB and the client's peak resident memory above its idle size.
#
# usage: tools/bench/upload-bench.sh [BUILD_DIR]     (default: build)
# environment: SIZE_MIB (default 1024), ROUNDS (default 1), BENCH_DIR (where the files go,
# default a fresh folder under /tmp; needs about twice SIZE_MIB free, and the service's data
# folder as much again), DIGEST=1 to let the service hash what it receives. By default it does
# not: its one SHA-256 thread (about 240 MB/s on this machine's cores) would hold both clients
# to its own speed and hide the difference between them.
# The client streams the multipart body from the recording itself; curl is handed the same body
# ready-made as one file. The client's whole upload also includes its requests before the content
# (profile, token, registration, state check). On a virtual machine the first round also pays for
# the first touch of fresh memory by the page cache of the new files: compare the later rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ "${1:-}" != --inner ]]; then
    build=$(cd "${1:-$root/build}" && pwd)
    bench=$build/tools/bench/upload_bench
    cmake --build "$build" --target upload_bench >/dev/null  # not part of the default build
    size_mib=${SIZE_MIB:-1024}
    work=$(mktemp -d "${BENCH_DIR:-/tmp}/vornic-upload-bench.XXXXXX")
    chmod 700 "$work"  # the session cookie file lives here
    trap 'rm -rf "$work"' EXIT
    echo "generating a recording of $size_mib MiB"
    # Pseudo-random bytes (AES-CTR of zeros) are generated far faster than /dev/urandom gives them.
    # openssl ends by SIGPIPE once head has enough: the file's size is what counts.
    { openssl enc -aes-128-ctr -nosalt -pass pass:vornic-bench -pbkdf2 </dev/zero 2>/dev/null ||
        true; } | head -c $((size_mib << 20)) >"$work/recording.mp4"
    [[ $(stat -c %s "$work/recording.mp4") -eq $((size_mib << 20)) ]]
    # The development build trusts the certificate kept in its own folder.
    export VORNIC_SERVICE_CERT_DIR=$build/local-service
    if [[ "${DIGEST:-}" == 1 ]]; then
        export VORNIC_SERVICE_ARGS=--quiet
        echo "peer: the local service, hashing what it receives"
    else
        export VORNIC_SERVICE_ARGS="--quiet --no-digest"
        echo "peer: the local service without its SHA-256 (--no-digest)"
    fi
    "$root/tests/env/with-service.sh" "$0" --inner "$bench" "$work"
    exit
fi

# --- inside with-service.sh: VORNIC_TEST_ORIGIN and VORNIC_TEST_CA are set.
bench=$2
work=$3
origin=$VORNIC_TEST_ORIGIN
ca=$VORNIC_TEST_CA
jar=$work/cookies

admin() {  # admin METHOD PATH [JSON]: the answer on standard output
    curl -sSf --cacert "$ca" -X "$1" -H 'Content-Type: application/json' --data-binary "${3:-}" \
        "$origin$2"
}
json() {  # json EXPRESSION: a Python expression over the JSON value v read from standard input
    python3 -c 'import json, sys; v = json.load(sys.stdin); print(eval(sys.argv[1]))' "$1"
}

# curl's body: the same three pieces the client streams, with a fresh upper-case boundary.
boundary=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
{
    printf -- '--%s\r\nContent-Disposition: form-data; name="file"; filename="meeting.mp4"\r\n' \
        "$boundary"
    printf 'Content-Type: video/mp4\r\n\r\n'
    cat "$work/recording.mp4"
    printf -- '\r\n--%s--\r\n' "$boundary"
} >"$work/body"
body_bytes=$(stat -c %s "$work/body")
sync  # the generated files go to disk now, not while the first upload is measured

# Signs curl in and registers a fresh entry: sets token and path (the content endpoint).
curl_recording() {
    local session entry
    session=$(admin POST /__admin/session '{}')
    # A Netscape cookie file with the session cookie; curl adds the anti-forgery cookie to it.
    printf '127.0.0.1\tFALSE\t/\tTRUE\t0\t%s\t%s\n' "$(json 'v["name"]' <<<"$session")" \
        "$(json 'v["value"]' <<<"$session")" >"$jar"
    token=$(curl -sSf --cacert "$ca" -b "$jar" -c "$jar" "$origin/api/auth/csrf" | json 'v["token"]')
    entry=$(python3 -c 'import uuid; print(str(uuid.uuid4()).upper())')
    path=$(curl -sSf --cacert "$ca" -b "$jar" -X PUT -H "Origin: $origin" -H "X-XSRF-TOKEN: $token" \
        -H 'Content-Type: application/json' \
        --data-binary "{\"fileName\":\"recording.mp4\",\"sizeBytes\":$(stat -c %s "$work/recording.mp4"),\"contentType\":\"video/mp4\",\"recordedAt\":\"2024-05-06T07:08:09Z\"}" \
        "$origin/api/v1/recorder/uploads/$entry" |
        json '"/api/v1/recordings/" + v["items"][0]["recordingId"].upper() + "/content"')
}

# curl streams the body from disk (-T; --data-binary would first read it all into memory, and
# refuses files over 1 GiB) without "Expect: 100-continue", as the client sends it.
run_curl() {
    curl_recording
    /usr/bin/time -o "$work/curl.time" -f 'curl_user_s=%U curl_sys_s=%S curl_max_kib=%M' \
        curl -sSf --cacert "$ca" -b "$jar" -T "$work/body" -X PUT -H 'Expect:' \
        -H "Origin: $origin" -H "X-XSRF-TOKEN: $token" \
        -H "Content-Type: multipart/form-data; boundary=$boundary" \
        -o "$work/curl.answer" -w 'curl_wall_s=%{time_total}\n' "$origin$path"
    cat "$work/curl.time"
    [[ "$(json 'v["sizeBytes"]' <"$work/curl.answer")" == "$(stat -c %s "$work/recording.mp4")" ]]
}

report() {
    awk -v body="$body_bytes" '
        { for (i = 1; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] } }
        END {
            mib = 1048576; gib = 1073741824
            ours = f["body_bytes"] / mib / f["wall_s"]
            wire = f["body_bytes"] / mib / f["transfer_s"]
            theirs = body / mib / f["curl_wall_s"]
            cpu = (f["user_s"] + f["sys_s"]) / (f["body_bytes"] / gib)
            curl_cpu = (f["curl_user_s"] + f["curl_sys_s"]) / (body / gib)
            printf "client  %8.1f MiB/s whole upload (requests before %.2f s + transfer %.2f s; transfer alone %.1f MiB/s)\n", ours, f["before_s"], f["transfer_s"], wire
            printf "curl    %8.1f MiB/s\n", theirs
            printf "ratio   %8.2f of curl (transfer alone %.2f)\n", ours / theirs, wire / theirs
            printf "cpu     client %.2f s/GiB (user %.2f s + sys %.2f s), curl %.2f s/GiB (user %.2f s + sys %.2f s), ratio %.2f\n", cpu, f["user_s"], f["sys_s"], curl_cpu, f["curl_user_s"], f["curl_sys_s"], cpu / curl_cpu
            if (f["peak_kib"] < 0)
                printf "memory  idle %.1f MiB, peak unknown (VmHWM could not be reset)\n", f["idle_kib"] / 1024
            else
                printf "memory  client peak %.1f MiB above idle %.1f MiB (curl max RSS %.1f MiB)\n", (f["peak_kib"] - f["idle_kib"]) / 1024, f["idle_kib"] / 1024, f["curl_max_kib"] / 1024
        }'
}

echo "body: $body_bytes bytes"
for round in $(seq "${ROUNDS:-1}"); do
    echo "--- round $round"
    # Each run starts with no dirty pages of the one before still being written back.
    sync
    figures=$("$bench" "$work/recording.mp4")
    admin POST /__admin/reset >/dev/null  # drops the stored copy before curl sends its own
    sync
    figures+=$'\n'$(run_curl)
    admin POST /__admin/reset >/dev/null
    tr '\n' ' ' <<<"$figures" | report
done
