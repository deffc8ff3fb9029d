#!/usr/bin/env python3
"""Opens a sign-in page address in headless Chromium and presses its "Войти" button with the
mouse, then waits until the browser has been sent on to the loopback callback.

Usage: browser-signin.py [--timeout S] [--no-press] URL

Exit status 0 when the browser reached http://127.0.0.1:PORT/callback (PORT from the page
address) and that page finished loading; 1 otherwise. Nothing secret is printed: the callback
address carries the one-time code, so only its path is reported. Meant as the "opener" of
browser sign-in tests and for trying the page by hand. Standard library only; the DevTools
protocol is spoken over a minimal WebSocket client.
"""

import argparse
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request


class DevTools:
    """Just enough of a WebSocket client (RFC 6455, text frames) for the DevTools protocol."""

    def __init__(self, ws_url):
        parts = urllib.parse.urlsplit(ws_url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                   % (parts.path, parts.hostname, parts.port, key))
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            piece = self.sock.recv(4096)
            if not piece:
                raise ConnectionError("DevTools closed the WebSocket handshake")
            head += piece
        head, self.pending = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError("DevTools refused the WebSocket: " + head.split(b"\r\n")[0].decode())
        self.next_id = 0

    def _recv_exact(self, count):
        while len(self.pending) < count:
            piece = self.sock.recv(65536)
            if not piece:
                raise ConnectionError("DevTools closed the WebSocket")
            self.pending += piece
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def _send_frame(self, opcode, payload):
        mask = os.urandom(4)
        size = len(payload)
        if size < 126:
            header = struct.pack("!BB", 0x80 | opcode, 0x80 | size)
        elif size < 65536:
            header = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, size)
        else:
            header = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, size)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _recv_message(self):
        message = b""
        while True:
            first, second = self._recv_exact(2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack("!H", self._recv_exact(2))[0]
            elif size == 127:
                size = struct.unpack("!Q", self._recv_exact(8))[0]
            payload = self._recv_exact(size)
            opcode = first & 0x0F
            if opcode == 0x9:  # ping
                self._send_frame(0xA, payload)
                continue
            if opcode == 0x8:
                raise ConnectionError("DevTools closed the WebSocket")
            message += payload
            if first & 0x80:
                return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        self._send_frame(0x1, json.dumps({"id": self.next_id, "method": method, "params": params}).encode())
        while True:
            message = self._recv_message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    raise SystemExit("browser-signin: no Chromium found")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("url")
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--no-press", action="store_true", help="open the page but do not press the button")
    args = parser.parse_args()

    fragment = urllib.parse.parse_qs(urllib.parse.urlsplit(args.url).fragment)
    callback_prefix = "http://127.0.0.1:%s/callback" % fragment.get("port", ["?"])[0]
    profile = tempfile.mkdtemp(prefix="vornic-chromium.")
    browser = subprocess.Popen(
        [find_chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--ignore-certificate-errors", "--remote-debugging-port=0", "--user-data-dir=" + profile,
         "about:blank"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + args.timeout
    try:
        port_file = os.path.join(profile, "DevToolsActivePort")
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            if time.monotonic() > deadline or browser.poll() is not None:
                print("browser-signin: Chromium did not start", file=sys.stderr)
                return 1
            time.sleep(0.05)
        debug_port = int(open(port_file).read().split()[0])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % debug_port, timeout=10) as reply:
            pages = [t for t in json.load(reply) if t.get("type") == "page"]
        tools = DevTools(pages[0]["webSocketDebuggerUrl"])
        tools.call("Page.enable")
        tools.call("Page.navigate", url=args.url)

        ready = ("(function(){var b=document.getElementById('signin');"
                 "if(document.readyState!=='complete'||!b||b.disabled)return null;"
                 "var r=b.getBoundingClientRect();return [r.x+r.width/2,r.y+r.height/2];})()")
        where = None
        while where is None:
            if time.monotonic() > deadline:
                print("browser-signin: the page never showed an enabled sign-in button", file=sys.stderr)
                return 1
            where = tools.evaluate(ready) if tools.evaluate("location.href") != "about:blank" else None
            if where is None:
                time.sleep(0.1)
        if args.no_press:
            return 0
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            tools.call("Input.dispatchMouseEvent", type=kind, x=where[0], y=where[1], button="left",
                       clickCount=1)

        while time.monotonic() < deadline:
            try:
                href = tools.evaluate("location.href") or ""
                state = tools.evaluate("document.readyState")
            except RuntimeError:
                href, state = "", ""  # the page is being replaced
            if href.startswith(callback_prefix) and state == "complete":
                print("browser-signin: reached %s" % callback_prefix)
                return 0
            time.sleep(0.1)
        status = tools.evaluate("(document.getElementById('status')||{}).textContent") or ""
        print("browser-signin: the browser did not reach the callback; page says: %s" % status, file=sys.stderr)
        return 1
    finally:
        browser.terminate()
        try:
            browser.wait(10)
        except subprocess.TimeoutExpired:
            browser.kill()
            browser.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
