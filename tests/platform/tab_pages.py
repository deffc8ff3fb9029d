#!/usr/bin/env python3
"""Serves small HTML pages over HTTPS on a free loopback port for the tab bridge test.

Usage: tab_pages.py CERT KEY TITLES_JSON
TITLES_JSON maps "host/path" to the page's title; anything else is 404. Prints the port, then
serves until stdin closes or the process is killed.
"""
import html
import http.server
import json
import ssl
import sys
import threading


def main():
    cert, key, titles = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])

    class Pages(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            host = self.headers.get("Host", "").split(":")[0]
            title = titles.get(host + self.path)
            if title is None:
                self.send_error(404)
                return
            body = f"<!doctype html><title>{html.escape(title)}</title><p>{html.escape(title)}"
            data = body.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
