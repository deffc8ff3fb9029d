#!/usr/bin/env bash
# Exercises the local service over HTTPS with curl: anti-forgery rules, the code exchange with a
# real PKCE pair, profile and allowance, upload registration, multipart content and its digest,
# ownership, faults, the request log, launch tickets, the release feed and downloads, sign-out,
# reset, and the sign-in page pressed in headless Chromium. Exits non-zero on any mismatch.
# Run it under tests/env/with-service.sh.
set -euo pipefail
: "${VORNIC_TEST_ORIGIN:?run under tests/env/with-service.sh}"
origin=$VORNIC_TEST_ORIGIN
ca=$VORNIC_TEST_CA
data=$VORNIC_TEST_DATA
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/vornic-smoke.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() {  # check NAME ACTUAL EXPECTED
    [[ "$2" == "$3" ]] || fail "$1: expected '$3', got '$2'"
}
check_secret() {  # like check, but never prints the values
    [[ "$2" == "$3" ]] || fail "$1: values differ"
}

# request JAR METHOD PATH [curl options...]: answer in $status, $work/head and $work/body.
request() {
    local jar=$1 method=$2 path=$3
    shift 3
    status=$(curl -sS --cacert "$ca" -b "$work/$jar.jar" -c "$work/$jar.jar" -X "$method" \
        -D "$work/head" -o "$work/body" -w '%{http_code}' "$@" "$origin$path" 2>"$work/curl.err") \
        || status="curl-exit-$?"
}
# unsafe JAR METHOD PATH [curl options...]: with Origin and the jar's anti-forgery token.
unsafe() {
    local jar=$1
    shift
    request "$jar" "$@" -H "Origin: $origin" -H "X-XSRF-TOKEN: $(xsrf "$jar")"
}
xsrf() {
    awk '$6 == "XSRF-TOKEN" { print $7 }' "$work/$1.jar" 2>/dev/null | tail -n 1
}
# value FILE EXPRESSION: a Python expression over the JSON value v of FILE; text is printed bare.
value() {
    python3 -c '
import json, sys
v = json.load(open(sys.argv[1], encoding="utf-8"))
r = eval(sys.argv[2])
print(r if isinstance(r, str) else json.dumps(r, ensure_ascii=False))' "$1" "$2" 2>/dev/null || echo "<unreadable>"
}
body() { value "$work/body" "$1"; }
header() {  # header NAME: the first value of that answer header
    awk -v name="$(tr '[:upper:]' '[:lower:]' <<<"$1")" -F': ' \
        'tolower($1) == name { sub(/\r$/, "", $2); print $2; exit }' "$work/head"
}
admin() {  # admin METHOD PATH [JSON]
    local args=(-sS --cacert "$ca" -X "$1" -o "$work/admin" -w '%{http_code}')
    [[ $# -ge 3 ]] && args+=(-H 'Content-Type: application/json' --data-binary "$3")
    local code
    code=$(curl "${args[@]}" "$origin$2") || code="curl-exit-$?"
    [[ "$code" == 200 ]] || fail "admin $1 $2 answered $code: $(cat "$work/admin" 2>/dev/null)"
}
admin_value() { value "$work/admin" "$1"; }
nonce() { openssl rand -base64 32 | tr '+/' '-_' | tr -d '=\n'; }
challenge_of() { printf %s "$1" | openssl dgst -sha256 -binary | base64 | tr '+/' '-_' | tr -d '=\n'; }
file_sha() { sha256sum "$1" | cut -d' ' -f1; }
upper() { tr '[:lower:]' '[:upper:]' <<<"$1"; }
code_for() {  # code_for JAR CHALLENGE: what the sign-in page asks for
    unsafe "$1" POST /api/auth/recorder/code -H 'Content-Type: application/json' \
        --data-binary "{\"challenge\":\"$2\"}"
    body 'v["code"]'
}

echo "== sign-in page"
request web GET /recorder.html
check "page status" "$status" 200
grep -q 'id="signin"' "$work/body" || fail "page has no #signin button"
grep -q '>Войти<' "$work/body" || fail "page button is not labelled Войти"

echo "== anti-forgery token"
request app GET /api/auth/csrf
check "csrf status" "$status" 200
token=$(body 'v["token"]')
[[ "$token" =~ ^[A-Za-z0-9_-]{43}$ ]] || fail "token is not 43 base64url characters"
check_secret "XSRF-TOKEN cookie equals the token" "$(xsrf app)" "$token"
grep -Eq '^Set-Cookie: XSRF-TOKEN=[^;]+; Path=/; Secure' "$work/head" \
    || fail "XSRF-TOKEN cookie is not Secure with Path=/"

echo "== code exchange"
verifier=$(nonce)
challenge=$(challenge_of "$verifier")
code=$(code_for app "$challenge")
[[ "$code" =~ ^[A-Za-z0-9_-]{43}$ ]] || fail "code is not 43 base64url characters"
form="code=$code&verifier=$verifier"
form_type='Content-Type: application/x-www-form-urlencoded'
# Requests that break the anti-forgery rules: name | curl options after the method and path.
while IFS='|' read -r name options; do
    eval "extra=($options)"
    request app POST /api/auth/recorder/exchange -H "$form_type" --data-binary "$form" "${extra[@]}"
    check "exchange $name" "$status" 403
done <<EOF
without the token header|-H "Origin: $origin"
with a token that differs from the cookie|-H "Origin: $origin" -H "X-XSRF-TOKEN: $(nonce)"
without Origin|-H "X-XSRF-TOKEN: $token"
with a foreign Origin|-H "Origin: https://example.org" -H "X-XSRF-TOKEN: $token"
with a plain-http Origin|-H "Origin: ${origin/https:/http:}" -H "X-XSRF-TOKEN: $token"
EOF
unsafe app POST /api/auth/recorder/exchange -H "$form_type" --data-binary "code=$code&verifier=$(nonce)"
check "exchange with a wrong verifier" "$status" 400
unsafe app POST /api/auth/recorder/exchange -H "$form_type" --data-binary "code=$(nonce)&verifier=$verifier"
check "exchange of an unknown code" "$status" 400
request app GET /api/auth/me
check "profile before the exchange" "$status" 401
unsafe app POST /api/auth/recorder/exchange -H "$form_type" --data-binary "$form"
check "exchange" "$status" 200
check "exchange answer" "$(cat "$work/body")" "{}"
grep -Eq '^Set-Cookie: PRAVIX_SESSION=[A-Za-z0-9_-]{43}; Path=/; Secure; HttpOnly' "$work/head" \
    || fail "session cookie PRAVIX_SESSION is not HttpOnly, Secure, Path=/"
unsafe app POST /api/auth/recorder/exchange -H "$form_type" --data-binary "$form"
check "second exchange of the same code" "$status" 400

echo "== profile and allowance"
request app GET /api/auth/me
check "profile status" "$status" 200
user_id=$(body 'v["id"]')
check "profile" "$(body '[v["id"], v["display_name"], v["username"]]')" \
    "[\"$user_id\", \"Анна Петрова\", \"anna\"]"
[[ "$user_id" =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]] || fail "profile id is not a UUID"
request app GET /api/v1/usage
check "usage status" "$status" 200
check "usage value types" "$(body '[type(v["plan_code"]).__name__, type(v["transcription_limit_ms"]).__name__, type(v["transcription_used_ms"]).__name__]')" \
    '["str", "int", "int"]'

echo "== keep-alive, also after a refused request whose body was not wanted"
curl -sS --cacert "$ca" -o /dev/null -w '%{http_code} %{num_connects}\n' \
    -X POST -H "$form_type" --data-binary "$form" "$origin/api/auth/logout" \
    --next -sS --cacert "$ca" -o /dev/null -w '%{http_code} %{num_connects}\n' "$origin/api/auth/csrf" \
    >"$work/keepalive" 2>&1 || true
check "two requests on one connection" "$(tr '\n' ' ' <"$work/keepalive")" "403 1 200 0 "

echo "== upload registration"
entry=$(upper "$(cat /proc/sys/kernel/random/uuid)")
source_file="$work/Встреча 2024-05-06.mp4"
boundary=$(upper "$(cat /proc/sys/kernel/random/uuid)")
part_head=$(printf -- '--%s\r\nContent-Disposition: form-data; name="file"; filename="meeting.mp4"\r\nContent-Type: video/mp4\r\n\r\n' "$boundary" | wc -c)
# The service reads the body 1 MiB at a time: a 34-byte incomplete delimiter spans body offset
# 1 MiB and the real closing delimiter (from 3 MiB - 21) spans 3 MiB, so both a false start and
# a delimiter cut in two are tried.
{
    head -c $((1048576 - 9 - part_head)) /dev/urandom
    printf -- '\r\n--%s' "${boundary:0:30}"
    head -c $((3 * 1048576 - 21 - (1048576 + 25))) /dev/urandom
} >"$source_file"
size=$(stat -c %s "$source_file")
registration="{\"fileName\":\"Встреча 2024-05-06.mp4\",\"sizeBytes\":$size,\"contentType\":\"video/mp4\",\"recordedAt\":\"2024-05-06T07:08:09Z\"}"
json_type='Content-Type: application/json'
unsafe app PUT "/api/v1/recorder/uploads/$entry" -H "$json_type" --data-binary "$registration"
check "registration status" "$status" 200
recording=$(body 'v["items"][0]["recordingId"]')
[[ "$recording" =~ ^[0-9a-fA-F-]{36}$ ]] || fail "recordingId is not a UUID"
unsafe app PUT "/api/v1/recorder/uploads/$entry" -H "$json_type" --data-binary "$registration"
check "the same entry gives the same recording" "$(body 'v["items"][0]["recordingId"]')" "$recording"
unsafe app PUT "/api/v1/recorder/uploads/$(cat /proc/sys/kernel/random/uuid)" -H "$json_type" \
    --data-binary "$registration"
[[ "$(body 'v["items"][0]["recordingId"]')" != "$recording" ]] || fail "another entry got the same recording"
while IFS='|' read -r name document; do
    unsafe app PUT "/api/v1/recorder/uploads/$entry" -H "$json_type" --data-binary "$document"
    check "registration $name" "$status" 400
done <<'EOF'
with size 0|{"fileName":"a.mp4","sizeBytes":0,"contentType":"video/mp4","recordedAt":"2024-05-06T07:08:09Z"}
with a text size|{"fileName":"a.mp4","sizeBytes":"5","contentType":"video/mp4","recordedAt":"2024-05-06T07:08:09Z"}
without recordedAt|{"fileName":"a.mp4","sizeBytes":5,"contentType":"video/mp4"}
with fractional seconds|{"fileName":"a.mp4","sizeBytes":5,"contentType":"video/mp4","recordedAt":"2024-05-06T07:08:09.5Z"}
with a local time|{"fileName":"a.mp4","sizeBytes":5,"contentType":"video/mp4","recordedAt":"2024-05-06T07:08:09+03:00"}
without fileName|{"sizeBytes":5,"contentType":"video/mp4","recordedAt":"2024-05-06T07:08:09Z"}
that is not JSON|fileName=a.mp4
EOF
request app PUT "/api/v1/recorder/uploads/$entry" -H "$json_type" --data-binary "$registration"
check "registration without anti-forgery headers" "$status" 403
request anon GET /api/auth/csrf
unsafe anon PUT "/api/v1/recorder/uploads/$entry" -H "$json_type" --data-binary "$registration"
check "registration without a session" "$status" 401
request app GET "/api/v1/recordings/$(upper "$recording")"
check "state of a registered recording (id in upper case)" "$(body '[v["status"], v["sha256"]]')" '["CREATED", ""]'

echo "== multipart content"
multipart=$work/multipart
{
    printf -- '--%s\r\nContent-Disposition: form-data; name="file"; filename="meeting.mp4"\r\nContent-Type: video/mp4\r\n\r\n' "$boundary"
    cat "$source_file"
    printf -- '\r\n--%s--\r\n' "$boundary"
} >"$multipart"
expected_sha=$(file_sha "$source_file")
content_path="/api/v1/recordings/$(upper "$recording")/content"
multipart_type="Content-Type: multipart/form-data; boundary=$boundary"
unsafe app PUT "$content_path" -H "$multipart_type" -H 'Expect: 100-continue' -T "$multipart"
check "content status" "$status" 200
check "content digest" "$(body 'v["sha256"]')" "$expected_sha"
admin GET /__admin/requests
check "logged digest of the whole body" \
    "$(admin_value '[r["bodySha256"] for r in v["requests"] if r["method"] == "PUT"][-1]')" \
    "$(file_sha "$multipart")"
request app GET "/api/v1/recordings/$recording"
check "state after the content" "$(body '[v["status"], v["sha256"]]')" "[\"STORED\", \"$expected_sha\"]"
admin GET /__admin/state
check "stored recording in the service state" \
    "$(admin_value "[[r[\"owner\"], r[\"size\"], r[\"contentUploads\"], r[\"sha256\"]] for r in v[\"recordings\"] if r[\"id\"] == \"$recording\"]")" \
    "[[\"$user_id\", $size, 1, \"$expected_sha\"]]"
stored_path=$(admin_value "[r[\"path\"] for r in v[\"recordings\"] if r[\"id\"] == \"$recording\"][0]")
[[ "$stored_path" == "$data"/* ]] || fail "stored file is not in the data folder"
check "stored file digest" "$(file_sha "$stored_path")" "$expected_sha"
unsafe app PUT "$content_path" -H "Content-Type: multipart/form-data; boundary=$boundary" \
    --data-binary $'--'"$boundary"$'\r\nContent-Disposition: form-data; name="other"\r\n\r\nx\r\n--'"$boundary"$'--\r\n'
check "content without a part named file" "$status" 400
unsafe app PUT "$content_path" -H "$multipart_type" --data-binary $'--'"$boundary"$'\r\nContent-Disposition: form-data; name="file"\r\n\r\ncut short'
check "content that ends before its closing delimiter" "$status" 400
unsafe app PUT "$content_path" -H 'Content-Type: application/octet-stream' --data-binary 'x'
check "content that is not multipart" "$status" 415

echo "== another account"
admin POST /__admin/users '{"display_name":"Борис","username":"boris"}'
other_user=$(admin_value 'v["id"]')
admin POST /__admin/session "{\"userId\":\"$other_user\"}"
printf '127.0.0.1\tFALSE\t/\tTRUE\t0\t%s\t%s\n' "$(admin_value 'v["name"]')" "$(admin_value 'v["value"]')" >"$work/other.jar"
request other GET /api/auth/me
check "admin-made session signs in" "$(body 'v["username"]')" boris
request other GET "/api/v1/recordings/$recording"
check "another account's recording state" "$status" 404
request other GET /api/auth/csrf
unsafe other PUT "$content_path" -H "$multipart_type" -T "$multipart"
check "another account's content upload" "$status" 404

echo "== faults that replace the answer"
# rule JSON | method | path | expected status | expected body ("-" = not checked)
while IFS='|' read -r rule method path want_status want_body; do
    admin DELETE /__admin/faults
    admin POST /__admin/faults "$rule"
    request app "$method" "$path" -H 'Origin: x'
    check "fault $rule: status" "$status" "$want_status"
    [[ "$want_body" == - ]] || check "fault $rule: body" "$(cat "$work/body")" "$want_body"
done <<'EOF'
[{"method":"GET","path":"/api/auth/me","status":503}]|GET|/api/auth/me|503|-
[{"path":"/api/v1/usage","body":"empty"}]|GET|/api/v1/usage|200|
[{"path":"/api/v1/usage","status":204}]|GET|/api/v1/usage|204|
[{"path":"/api/v1/usage","body":"array"}]|GET|/api/v1/usage|200|[]
[{"path":"/api/v1/usage","body":"nonjson"}]|GET|/api/v1/usage|200|<html><body>Not JSON</body></html>
[{"path":"/api/v1/usage","status":201,"body":{"a":[1]}}]|GET|/api/v1/usage|201|{"a": [1]}
[{"path":"/api/v1/usage","body":"slow","trickleMs":20}]|GET|/api/v1/usage|200|"slow"
[{"path":"/api/v1/recordings/*","status":426}]|GET|/api/v1/recordings/00000000-0000-0000-0000-000000000000|426|-
[{"path":"/api/auth/logout","method":"POST","status":401}]|POST|/api/auth/logout|401|-
EOF
admin DELETE /__admin/faults
admin POST /__admin/faults '[{"path":"/api/auth/me","redirect":"https://example.org/login"}]'
request app GET /api/auth/me
check "redirect fault" "$status $(header Location)" "302 https://example.org/login"
admin DELETE /__admin/faults
admin POST /__admin/faults '{"path":"/api/auth/me","status":500,"times":1}'
request app GET /api/auth/me
first=$status
request app GET /api/auth/me
check "a rule for one request" "$first $status" "500 200"
admin DELETE /__admin/faults
admin POST /__admin/faults '{"path":"/api/auth/me","delayMs":400}'
request app GET /api/auth/me -w '%{http_code} %{time_total}'
awk -v t="${status#* }" 'BEGIN { exit !(t >= 0.4) }' || fail "slow answer came after ${status#* } s"
check "slow answer status" "${status% *}" 200

echo "== faults on the recording"
admin DELETE /__admin/faults
admin POST /__admin/faults '{"path":"/api/v1/recordings/*","uploadingChecks":2}'
states=""
for _ in 1 2 3; do
    request app GET "/api/v1/recordings/$recording"
    states+="$(body 'v["status"]') "
done
check "recording that stays UPLOADING for two checks" "$states" "UPLOADING UPLOADING STORED "
admin DELETE /__admin/faults
admin POST /__admin/faults "{\"method\":\"PUT\",\"path\":\"$content_path\",\"dropAfterBytes\":1000}"
unsafe app PUT "$content_path" -H "$multipart_type" -T "$multipart"
[[ "$status" == curl-exit-* ]] || fail "dropped connection answered with HTTP $status"
admin GET /__admin/requests
check "dropped request in the log" \
    "$(admin_value '[[r["status"], r["outcome"], r["bodyLength"]] for r in v["requests"] if r["method"] == "PUT"][-1]')" \
    '[null, "dropped", 1000]'
admin GET /__admin/state
check "a dropped upload leaves the stored file" \
    "$(admin_value "[[r[\"contentUploads\"], r[\"sha256\"]] for r in v[\"recordings\"] if r[\"id\"] == \"$recording\"]")" \
    "[[3, \"$expected_sha\"]]"
admin DELETE /__admin/faults
admin POST /__admin/faults "{\"method\":\"PUT\",\"path\":\"$content_path\",\"handle\":true,\"dropResponse\":true}"
unsafe app PUT "$content_path" -H "$multipart_type" -T "$multipart"
[[ "$status" == curl-exit-* ]] || fail "lost answer arrived with HTTP $status"
admin GET /__admin/state
check "an upload whose answer is lost is still stored" \
    "$(admin_value "[[r[\"contentUploads\"], r[\"contentStored\"], r[\"sha256\"]] for r in v[\"recordings\"] if r[\"id\"] == \"$recording\"]")" \
    "[[4, 2, \"$expected_sha\"]]"
admin DELETE /__admin/faults

echo "== request log"
admin DELETE /__admin/requests
request app POST /api/auth/recorder/opened -H 'X-B-Second: 2' -H 'X-A-First: 1' -H "$form_type" \
    -H "Origin: $origin" -H "X-XSRF-TOKEN: $(xsrf app)" --data-binary "ticket=$(cat /proc/sys/kernel/random/uuid)"
admin GET /__admin/requests
check "logged request" "$(admin_value '[len(v["requests"]), v["requests"][0]["method"], v["requests"][0]["path"], v["requests"][0]["bodyLength"], v["requests"][0]["status"]]')" \
    '[1, "POST", "/api/auth/recorder/opened", 43, 200]'
check "logged headers keep their order and spelling" \
    "$(admin_value '[h[0] for h in v["requests"][0]["headers"] if h[0].startswith("X-")]')" \
    '["X-B-Second", "X-A-First", "X-XSRF-TOKEN"]'

echo "== launch tickets"
ticket=$(upper "$(cat /proc/sys/kernel/random/uuid)")
request fresh GET /api/auth/csrf
unsafe fresh POST /api/auth/recorder/opened -H "$form_type" --data-binary "ticket=$ticket"
check "ticket without a session" "$status" 200
unsafe fresh POST /api/auth/recorder/opened -H "$form_type" --data-binary "ticket=not-a-uuid"
check "ticket that is not a UUID" "$status" 400
admin GET /__admin/state
check "ticket recorded" "$(admin_value "[t[\"ticket\"] for t in v[\"tickets\"] if t[\"ticket\"] == \"$ticket\"]")" "[\"$ticket\"]"

echo "== release feed and installer"
installer=$work/installer.tar.gz
head -c 300000 /dev/urandom >"$installer"
admin POST /__admin/release "{\"current\":\"1.2.10\",\"minimum\":\"1.0.0\",\"installer\":\"$installer\"}"
request none GET /api/recorder/macos
check "feed" "$status $(body '[v["current"], v["minimum"], v["sha256"]]')" \
    "200 [\"1.2.10\", \"1.0.0\", \"$(file_sha "$installer")\"]"
request none GET /downloads/VornicRecorder-1.2.10-macos.dmg
check "installer download" "$status $(file_sha "$work/body")" "200 $(file_sha "$installer")"
request none GET /downloads/VornicRecorder-9.9.9-macos.dmg
check "missing installer" "$status" 404
mkdir -p "$data/release"
printf '{"current":"2.0.0","minimum":"2.0.0","sha256":"%064d"}' 0 >"$data/release/linux.json"
request none GET /api/recorder/linux
check "feed from the data folder" "$(cat "$work/body")" "$(cat "$data/release/linux.json")"

echo "== sign-in page in headless Chromium"
listener_dir=$work/listener
mkdir -p "$listener_dir"
python3 - "$listener_dir" <<'PY' &
# One-shot stand-in for the recorder's loopback listener: keeps what the browser brings.
import http.server, os, sys, urllib.parse
folder = sys.argv[1]
class Callback(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        with open(os.path.join(folder, "got"), "w") as f:
            f.write("%s %s %s\n" % (urllib.parse.urlsplit(self.path).path, query["code"][0], query["state"][0]))
        reply = "Вернитесь в Vornic Dededada. Эту вкладку можно закрыть.".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Callback)
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.timeout = 60
server.handle_request()
PY
listener_pid=$!
for _ in $(seq 100); do [[ -s "$listener_dir/port" ]] && break; sleep 0.05; done
verifier=$(nonce)
state=$(nonce)
page="$origin/recorder.html#port=$(cat "$listener_dir/port")&challenge=$(challenge_of "$verifier")&state=$state"
if python3 "$root/tests/browser/press_signin.py" "$page"; then
    wait "$listener_pid" || true
    read -r got_path got_code got_state <"$listener_dir/got" || true
    check "callback path" "$got_path" /callback
    check_secret "callback state" "$got_state" "$state"
    request browser GET /api/auth/csrf
    unsafe browser POST /api/auth/recorder/exchange -H "$form_type" --data-binary "code=$got_code&verifier=$verifier"
    check "exchange of the browser's code" "$status" 200
    request browser GET /api/auth/me
    check "profile after browser sign-in" "$(body 'v["id"]')" "$user_id"
else
    fail "the browser did not reach the callback"
    kill "$listener_pid" 2>/dev/null || true
fi

echo "== sign-out and reset"
unsafe app POST /api/auth/logout -H "$form_type" --data-binary ''
check "sign-out" "$status" 200
request app GET /api/auth/me
check "profile after sign-out" "$status" 401
admin POST /__admin/reset
request browser GET /api/auth/me
check "profile after reset" "$status" 401
admin GET /__admin/state
check "state after reset" "$(admin_value '[len(v["recordings"]), len(v["sessions"]), len(v["tickets"]), len(v["users"])]')" \
    '[0, 0, 0, 1]'
[[ ! -e "$stored_path" ]] || fail "reset left the stored file"

if ((failures)); then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
