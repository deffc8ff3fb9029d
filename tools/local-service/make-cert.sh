#!/usr/bin/env bash
# Makes DIR/cert.pem and DIR/key.pem for the local service, unless both are there already:
# a self-signed certificate for 127.0.0.1 and localhost that is its own CA, so that a client
# can trust exactly this one certificate.
set -euo pipefail
if [[ $# -ne 1 ]]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
mkdir -p "$dir"
# Several tests may start at once with the same DIR: only one of them makes the pair.
exec 9>"$dir/.make-cert.lock"
flock 9
if [[ -s "$dir/cert.pem" && -s "$dir/key.pem" ]]; then
    exit 0
fi
work=$(mktemp -d "$dir/.make-cert.XXXXXX")
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 3650 \
    -subj "/O=Vornic Dededada development/CN=Vornic local service" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,digitalSignature,keyCertSign" \
    -addext "extendedKeyUsage=serverAuth" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/openssl.log" \
    || { cat "$work/openssl.log" >&2; exit 1; }
chmod 600 "$work/key.pem"
chmod 644 "$work/cert.pem"
mv "$work/key.pem" "$dir/key.pem"
mv "$work/cert.pem" "$dir/cert.pem"
