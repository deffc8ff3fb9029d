#!/usr/bin/env bash
# Runs a command beside a private instance of the local service (HTTPS on 127.0.0.1, a free
# port) and exports VORNIC_TEST_ORIGIN, VORNIC_TEST_CA and VORNIC_TEST_DATA for it.
# VORNIC_SERVICE_CERT_DIR keeps the certificate between runs; a preset VORNIC_TEST_DATA is
# used as the data folder. Exits with the command's status.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runtime=$(mktemp -d /tmp/vornic-service.XXXXXX)
cleanup() {
    if [[ -n "${service_pid:-}" ]] && kill "$service_pid" 2>/dev/null; then
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$runtime"
}
trap cleanup EXIT

cert_dir=${VORNIC_SERVICE_CERT_DIR:-$runtime/cert}
"$root/tools/local-service/make-cert.sh" "$cert_dir"
data=${VORNIC_TEST_DATA:-$runtime/data}
mkdir -p "$data"

python3 "$root/tools/local-service/vornic_service.py" --port 0 --port-file "$runtime/port" \
    --cert "$cert_dir/cert.pem" --key "$cert_dir/key.pem" --data "$data" --exit-with-parent \
    ${VORNIC_SERVICE_ARGS:-} 2>"$runtime/service.log" &
service_pid=$!

# The port file appears once the socket listens; one TLS request then proves the certificate.
started=""
for _ in $(seq 600); do
    if [[ -s "$runtime/port" ]]; then
        port=$(<"$runtime/port")
        python3 - "$port" "$cert_dir/cert.pem" <<'PY' && started=yes
import ssl, sys, urllib.request
context = ssl.create_default_context(cafile=sys.argv[2])
urllib.request.urlopen("https://127.0.0.1:%s/__admin/health" % sys.argv[1], context=context, timeout=10).read()
PY
        break
    fi
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ -z "$started" ]]; then
    echo "The local service did not start:" >&2
    cat "$runtime/service.log" >&2
    exit 1
fi

export VORNIC_TEST_ORIGIN="https://127.0.0.1:$port"
export VORNIC_TEST_CA="$cert_dir/cert.pem"
export VORNIC_TEST_DATA="$data"
status=0
"$@" || status=$?
if [[ $status -ne 0 ]]; then
    echo "--- local service log (last 40 lines) ---" >&2
    tail -n 40 "$runtime/service.log" >&2
fi
exit "$status"
