#!/usr/bin/env python3
"""Opens a sign-in page in headless Chromium and presses its "signin" button, as a person would.

Usage: press_signin.py URL
Chromium is driven over its DevTools pipe (file descriptors 3 and 4), so no port is opened and
nothing beyond the standard library is needed. Exits 0 once the page has navigated away from the
sign-in page after the press, non-zero on any failure or after a time limit.
"""

import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIMIT_SECONDS = 30


def high(fd):
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD, 10)
    os.close(fd)
    return moved


class DevTools:
    def __init__(self, url, profile):
        commands_read, self.commands = os.pipe()
        self.events, events_write = os.pipe()
        # Out of the way of 3 and 4, which the shell below fills in.
        commands_read, events_write = high(commands_read), high(events_write)
        browser = shutil.which("chromium") or shutil.which("chromium-browser")
        if browser is None:
            raise SystemExit("chromium is not installed")
        # Chromium reads commands from fd 3 and writes answers to fd 4; a shell puts the pipe
        # ends there for it.
        arguments = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--ignore-certificate-errors",
                     "--remote-debugging-pipe", "--user-data-dir=" + profile, url]
        self.process = subprocess.Popen(
            ["bash", "-c", 'exec "$@" 3<&%d 4>&%d' % (commands_read, events_write), "bash"] + arguments,
            pass_fds=(commands_read, events_write), start_new_session=True,
            stdout=subprocess.DEVNULL,
            stderr=None if os.environ.get("PRESS_SIGNIN_LOG") else subprocess.DEVNULL)
        os.close(commands_read)
        os.close(events_write)
        self.buffer = b""
        self.next_id = 0

    def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        wanted = self.next_id
        while True:
            answer = self.receive()
            if answer.get("id") == wanted:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def receive(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.events, 65536)
            if not chunk:
                raise RuntimeError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def close(self):
        # Chromium's helper processes go with it: the whole session is ended.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


def evaluate(tools, session, expression):
    result = tools.send("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session)
    return result.get("result", {}).get("value")


def press(tools, session):
    """A mouse press and release in the middle of the button, as a person's click arrives."""
    box = evaluate(tools, session, "(() => { const r = document.getElementById('signin')"
                                   ".getBoundingClientRect(); return [r.x + r.width / 2, "
                                   "r.y + r.height / 2]; })()")
    for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
        tools.send("Input.dispatchMouseEvent",
                   {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1},
                   session)


def main():
    url = sys.argv[1]
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        tools = DevTools(url, profile)
        try:
            deadline = time.monotonic() + LIMIT_SECONDS
            page = None
            while page is None and time.monotonic() < deadline:
                targets = tools.send("Target.getTargets")["targetInfos"]
                page = next((t for t in targets if t["type"] == "page"), None)
                if page is None:
                    time.sleep(0.1)
            if page is None:
                raise RuntimeError("no page was opened")
            session = tools.send("Target.attachToTarget",
                                 {"targetId": page["targetId"], "flatten": True})["sessionId"]
            while not evaluate(tools, session, "!!document.getElementById('signin') && "
                                               "document.readyState === 'complete'"):
                if time.monotonic() > deadline:
                    raise RuntimeError("the sign-in page did not load")
                time.sleep(0.1)
            press(tools, session)
            while evaluate(tools, session, "location.pathname") == "/recorder.html":
                if time.monotonic() > deadline:
                    raise RuntimeError("the page did not go on to the callback")
                time.sleep(0.1)
            # Let the callback's answer arrive before the browser goes away.
            while "Vornic" not in (evaluate(tools, session, "document.body ? document.body.innerText : ''") or ""):
                if time.monotonic() > deadline:
                    break
                time.sleep(0.1)
        finally:
            tools.close()


if __name__ == "__main__":
    try:
        main()
    except Exception as failure:  # a test tool: the message is the whole story
        print("press_signin: %s" % failure, file=sys.stderr)
        sys.exit(1)
