#!/usr/bin/env python3
"""A meeting page over HTTPS on loopback, for the accessibility tests.

usage: meeting_page.py CERT KEY
Prints the port, then serves until stdin closes. Every path but /state answers with the page,
which asks /state every 100 ms and shows a "Leave call" button while the state is "in", a
"Rejoin" button once it is "left" and a "Join now" button in the "lobby" before the call. A line
"lobby", "in" or "left" on stdin sets the state; it starts "in".
"""
import http.server
import ssl
import sys
import threading

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Meet - abc-defg-hij</title></head>
<body><main id="call"></main>
<script>
const views = {
  in: '<button aria-label="Leave call">&#x260E;</button>',
  left: '<h1>You left the meeting</h1><button>Rejoin</button>',
  lobby: '<h1>Ready to join?</h1><button>Join now</button>',
};
let shown = '';
async function poll() {
  try {
    const state = (await (await fetch('/state', {cache: 'no-store'})).text()).trim();
    if (state !== shown && views[state]) {
      document.getElementById('call').innerHTML = views[state];
      shown = state;
    }
  } catch (e) {}
  setTimeout(poll, 100);
}
poll();
</script></body></html>
"""

state = "in"


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/state":
            body, kind = state.encode(), "text/plain"
        else:
            body, kind = PAGE, "text/html; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    global state
    for line in sys.stdin:
        if line.strip() in ("in", "left", "lobby"):
            state = line.strip()


if __name__ == "__main__":
    main()
