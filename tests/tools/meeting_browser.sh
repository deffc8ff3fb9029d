# Sourced by the scripts that open a Google Meet call in a real Chromium: the meeting address is
# mapped to tests/tools/meeting_page.py on loopback (a certificate made for the run), the profile
# is fresh and the accessibility tree is on. Needs `root`, `work` and an array `pids` to add the
# page's process to; the caller kills them.

# Starts the page. Sets `meeting_port`; the page shows the call until `meeting_state left`.
start_meeting_page() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=meet.google.com \
        -addext subjectAltName=DNS:meet.google.com -keyout "$work/key.pem" \
        -out "$work/cert.pem" 2>/dev/null
    mkfifo "$work/control"
    "$root/tests/tools/meeting_page.py" "$work/cert.pem" "$work/key.pem" <"$work/control" \
        >"$work/port" &
    pids+=($!)
    exec 7>"$work/control"  # the page serves while this stays open
    for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.1; done
    meeting_port=$(head -n1 "$work/port")
    [[ -n "$meeting_port" ]]
}

meeting_state() {  # in | left
    echo "$1" >&7
}

meeting_address=https://meet.google.com/abc-defg-hij

# Sets the array `chromium`: the browser with PROFILE as its user data, ready for the page.
chromium_command() {  # PROFILE [MORE ARGUMENTS...]
    local profile=$1
    shift
    chromium=(/usr/bin/chromium --no-sandbox --disable-gpu --no-first-run
        --disable-background-networking --disable-component-update --disable-sync
        --user-data-dir="$profile" --force-renderer-accessibility
        "--host-resolver-rules=MAP meet.google.com 127.0.0.1:$meeting_port"
        --ignore-certificate-errors "$@")
}

# Sets `chromium` to the user's Chromium: the profile where the application registered the tab
# bridge's host (`host`, from tests/app/desktop_app.sh), with our extension from the same bundle.
users_chromium_command() {
    chromium_command "$XDG_CONFIG_HOME/chromium" \
        --load-extension="${host%/Contents/Helpers/VornicTabBridge}/Contents/Resources/browser-extension"
}

ordinary_page() {  # NAME: a heading, paragraphs, links and buttons
    local body="<title>Page $1</title><h1>Page $1</h1>"
    for i in $(seq 10); do
        body+="<p>Paragraph $i of page $1 with <a href='https://example.com/$i'>a link</a>.</p><button>Action $i</button>"
    done
    echo "data:text/html,$body"
}

window_pages() {  # WINDOW TABS: the first tab shows; the meeting in the first window only
    [[ $1 == 1 ]] && echo "$meeting_address" || ordinary_page "$1-1"
    for tab in $(seq 2 "$2"); do ordinary_page "$1-$tab"; done
}
