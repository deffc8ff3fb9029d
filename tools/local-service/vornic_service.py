#!/usr/bin/env python3
"""Local HTTPS stand-in for the Vornic Dozadu web service, for development and tests.

It speaks the protocol the recorder uses (anti-forgery token, browser sign-in with a PKCE code
exchange, profile, allowance, sign-out, launch acknowledgement, uploads, release feed and
installer downloads) and has an admin API under /__admin/ to inject faults and inspect state.
Standard library only. See README.md beside this file.
"""

import argparse
import base64
import copy
import datetime
import email.utils
import hashlib
import html
import http
import http.server
import ipaddress
import json
import os
import queue
import re
import secrets
import signal
import socket
import ssl
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import uuid

CHUNK = 1 << 20                  # body reads, hashing and file writes go 1 MiB at a time
ENDLESS_LIMIT = 8 << 30           # an "endless" answer stops here all the same
SMALL_BODY_LIMIT = 1 << 20       # JSON and form bodies are read whole, up to this size
MAX_PART_HEAD = 16 * 1024
CONNECTION_TIMEOUT = 900         # idle keep-alive connections and stalled bodies end after this
HANDSHAKE_TIMEOUT = 30
REQUEST_LOG_LIMIT = 20000

DEFAULT_USER_ID = "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192"
DEFAULT_SESSION_COOKIE = "PRAVIX_SESSION"
XSRF_COOKIE = "XSRF-TOKEN"
XSRF_HEADER = "X-XSRF-TOKEN"

UUID_RE = re.compile(r"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$")
PKCE_RE = re.compile(r"^[A-Za-z0-9_-]{43}$")
VERIFIER_RE = re.compile(r"^[A-Za-z0-9._~-]{43,128}$")  # the PKCE rule for verifiers
DATE_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")
COOKIE_NAME_RE = re.compile(r"^[!#$%&'*+.^_`|~0-9A-Za-z-]+$")
FILE_NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
SAFE_METHODS = ("GET", "HEAD")
UNHASHED = "not-computed"  # the digest of content stored under --no-digest


def now_iso():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")


def canonical_uuid(text):
    """Lower-case UUID text, or None when the text is not an 8-4-4-4-12 UUID."""
    if not isinstance(text, str) or not UUID_RE.match(text):
        return None
    return str(uuid.UUID(text))


def pkce_challenge(verifier):
    digest = hashlib.sha256(verifier.encode("ascii")).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class HttpError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


class ClientGone(Exception):
    """The peer closed or stalled the connection while we were reading its request."""


class DropConnection(Exception):
    """A fault asks to close the connection without answering."""


# ----------------------------------------------------------------------------------------------
# Request bodies

class Body:
    """A Content-Length request body, read from the socket only when asked.

    "100 Continue" is sent on the first read, so a request refused before its body is needed
    can be answered without the client sending the body at all.
    """

    def __init__(self, rfile, wfile, length, expect_continue, hashing=False):
        self.rfile = rfile
        self.wfile = wfile
        self.remaining = length
        self.received = 0
        self.digest = hashlib.sha256() if hashing else None  # of every byte received
        self.continue_pending = expect_continue and length > 0
        self.stall_at = None  # a fault pauses reading once this many bytes have arrived
        self.stall_seconds = 0

    def _allow(self):
        if self.continue_pending:
            self.continue_pending = False
            try:
                self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            except OSError as error:
                raise ClientGone(str(error)) from error

    def readinto(self, view):
        if self.remaining <= 0 or len(view) == 0:
            return 0
        self._allow()
        want = min(len(view), self.remaining)
        if self.stall_at is not None:
            if self.received >= self.stall_at:
                self.stall_at = None
                time.sleep(self.stall_seconds)
            else:
                want = min(want, self.stall_at - self.received)
        try:
            got = self.rfile.readinto(view[:want])
        except OSError as error:
            raise ClientGone(str(error)) from error
        if not got:
            raise ClientGone("request body ended early")
        self.remaining -= got
        self.received += got
        if self.digest is not None:
            self.digest.update(view[:got])
        return got

    def read_all(self, limit=SMALL_BODY_LIMIT):
        if self.remaining > limit:
            raise HttpError(413, "request body too large")
        data = bytearray(self.remaining)
        view = memoryview(data)
        filled = 0
        while filled < len(data):
            filled += self.readinto(view[filled:])
        return bytes(data)

    def skip(self, count):
        """Reads and throws away up to count bytes."""
        scratch = memoryview(bytearray(min(CHUNK, max(count, 1))))
        while count > 0 and self.remaining > 0:
            count -= self.readinto(scratch[:min(count, len(scratch))])

    def drain(self):
        self.skip(self.remaining)


class HashingWriter:
    """Writes a stream of chunks to a file and hashes them, each on a thread of its own, so
    that reading the socket, hashing and writing overlap (SHA-256 is the slowest of the three).
    Chunks are read-only views that nobody changes after handing them over."""

    def __init__(self, path, hashing=True):
        self.path = path
        self.file = open(path, "wb")
        self.digest = hashlib.sha256() if hashing else None
        self.size = 0
        self.error = None
        self.queues = [queue.Queue(maxsize=8), queue.Queue(maxsize=8)]
        self.threads = [threading.Thread(target=self._run, args=(q, step), name="upload-" + name, daemon=True)
                        for q, step, name in zip(self.queues, (self._hash, self._write), ("hash", "write"))]
        for thread in self.threads:
            thread.start()

    def _hash(self, chunk):
        if self.digest is not None:
            self.digest.update(chunk)

    def _write(self, chunk):
        self.file.write(chunk)
        self.size += len(chunk)

    def _run(self, chunks, step):
        while True:
            chunk = chunks.get()
            if chunk is None:
                return
            if self.error is not None:
                continue
            try:
                step(chunk)
            except Exception as error:  # disk full and the like: reported by finish()
                self.error = error

    def write(self, view):
        if self.error is not None:
            raise self.error
        for chunks in self.queues:
            chunks.put(view)

    def _stop(self):
        for chunks in self.queues:
            chunks.put(None)
        for thread in self.threads:
            thread.join()

    def finish(self):
        self._stop()
        self.file.close()
        if self.error is not None:
            raise self.error
        return self.size, self.digest.hexdigest() if self.digest is not None else UNHASHED

    def abort(self):
        self._stop()
        try:
            self.file.close()
        except OSError:
            pass
        try:
            os.unlink(self.path)
        except OSError:
            pass


class FieldCollector:
    """Keeps a small non-file form field."""

    LIMIT = 64 * 1024

    def __init__(self):
        self.data = bytearray()

    def write(self, view):
        if len(self.data) + len(view) > self.LIMIT:
            raise HttpError(413, "form field too large")
        self.data += view


class MultipartReader:
    """Streaming multipart/form-data parser: the body is read in 1 MiB pieces and each part's
    content is handed on piece by piece; only a delimiter's length is ever carried over."""

    def __init__(self, body, boundary):
        self.body = body
        self.delimiter = b"\r\n--" + boundary
        # A CRLF in front of the body lets the first delimiter be found like all the others.
        self.buf = bytearray(b"\r\n")
        self.start = 0
        self.end = 2

    def _fill(self):
        if self.body.remaining <= 0:
            return False
        # A fresh buffer each time: pieces already handed on stay untouched until consumed.
        tail = self.buf[self.start:self.end]
        buf = bytearray(len(tail) + min(CHUNK, self.body.remaining))
        buf[:len(tail)] = tail
        got = len(tail)
        view = memoryview(buf)
        while got < len(buf):
            got += self.body.readinto(view[got:])
        self.buf, self.start, self.end = buf, 0, got
        return True

    def _need(self, count):
        while self.end - self.start < count:
            if not self._fill():
                raise HttpError(400, "multipart body ends early")

    def parts(self, open_part):
        """Calls open_part(headers, name, filename) for every part; it returns a sink with
        write(memoryview) or None to skip the part. Returns the number of parts."""
        delimiter = self.delimiter
        keep = len(delimiter) - 1
        while True:  # preamble
            found = self.buf.find(delimiter, self.start, self.end)
            if found >= 0:
                self.start = found + len(delimiter)
                break
            self.start = max(self.start, self.end - keep)
            if not self._fill():
                raise HttpError(400, "multipart boundary not found")
        count = 0
        while True:
            self._need(2)
            if self.buf[self.start:self.start + 2] == b"--":
                self.body.drain()  # the epilogue means nothing
                return count
            while True:
                found = self.buf.find(b"\r\n\r\n", self.start, self.end)
                if found >= 0:
                    break
                if self.end - self.start > MAX_PART_HEAD:
                    raise HttpError(400, "multipart part head too long")
                if not self._fill():
                    raise HttpError(400, "multipart body ends early")
            head = bytes(self.buf[self.start:found]).split(b"\r\n")
            if head[0].strip(b" \t"):
                raise HttpError(400, "malformed multipart delimiter line")
            headers = {}
            for line in head[1:]:
                name, sep, value = line.partition(b":")
                if not sep:
                    raise HttpError(400, "malformed multipart part head")
                headers[name.strip().decode("latin-1").lower()] = value.strip().decode("utf-8", "replace")
            disposition = headers.get("content-disposition", "")
            name = _disposition_param(disposition, "name")
            filename = _disposition_param(disposition, "filename")
            self.start = found + 4
            sink = open_part(headers, name, filename)
            count += 1
            while True:
                found = self.buf.find(delimiter, self.start, self.end)
                if found >= 0:
                    if sink is not None and found > self.start:
                        sink.write(memoryview(self.buf)[self.start:found])
                    self.start = found + len(delimiter)
                    break
                safe = self.end - keep
                if safe > self.start:
                    if sink is not None:
                        sink.write(memoryview(self.buf)[self.start:safe])
                    self.start = safe
                if not self._fill():
                    raise HttpError(400, "multipart body ends early")


def _disposition_param(value, key):
    match = re.search(r'(?:^|;)\s*' + key + r'\s*=\s*(?:"((?:[^"\\]|\\.)*)"|([^;\s]*))', value, re.I)
    if not match:
        return None
    if match.group(1) is not None:
        return re.sub(r"\\(.)", r"\1", match.group(1))
    return match.group(2)


def multipart_boundary(content_type):
    if not content_type:
        return None
    kind, _, params = content_type.partition(";")
    if kind.strip().lower() != "multipart/form-data":
        return None
    match = re.search(r'(?:^|;)\s*boundary\s*=\s*(?:"([^"]+)"|([^;\s]+))', params, re.I)
    if not match:
        return None
    boundary = match.group(1) or match.group(2)
    if not 1 <= len(boundary) <= 70:
        return None
    return boundary.encode("latin-1")


# ----------------------------------------------------------------------------------------------
# Responses

class Response:
    trickle_ms = None  # a fault sends the body one byte at a time, this long apart
    endless = False  # a fault sends bytes without a length until the client goes away

    def __init__(self, status, body=b"", content_type=None, headers=None, file_path=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers or [])
        self.file_path = file_path


def json_response(status, value, headers=None):
    data = json.dumps(value, ensure_ascii=False).encode("utf-8")
    return Response(status, data, "application/json", headers)


def error_response(status, message):
    return json_response(status, {"status": status, "error": http_phrase(status), "message": message})


def http_phrase(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status %d" % status


# ----------------------------------------------------------------------------------------------
# Fault rules

FAULT_KEYS = {"method", "path", "status", "body", "dropAfterBytes", "dropResponse", "delayMs",
              "redirect", "uploadingChecks", "times", "handle", "headers", "stallAfterBytes",
              "trickleMs", "endless"}


class FaultRule:
    def __init__(self, given):
        if not isinstance(given, dict):
            raise HttpError(400, "a fault rule must be a JSON object")
        unknown = set(given) - FAULT_KEYS
        if unknown:
            raise HttpError(400, "unknown fault rule keys: " + ", ".join(sorted(unknown)))
        path = given.get("path")
        if not isinstance(path, str) or not path.startswith("/"):
            raise HttpError(400, "a fault rule needs a path beginning with /")
        method = given.get("method")
        if method is not None and not isinstance(method, str):
            raise HttpError(400, "method must be text")
        self.given = copy.deepcopy(given)
        self.method = method.upper() if method else None
        self.prefix = path.endswith("*")
        self.path = (path[:-1] if self.prefix else path).lower()
        self.status = _int_field(given, "status", 100, 599)
        self.drop_after = _int_field(given, "dropAfterBytes", 0, None)
        self.stall_after = _int_field(given, "stallAfterBytes", 0, None)
        self.delay_ms = _int_field(given, "delayMs", 0, None)
        self.trickle_ms = _int_field(given, "trickleMs", 1, None)
        self.uploading_checks = _int_field(given, "uploadingChecks", 0, None)
        self.times = _int_field(given, "times", 0, None)
        self.redirect = given.get("redirect")
        if self.redirect is not None and not isinstance(self.redirect, str):
            raise HttpError(400, "redirect must be text")
        self.has_body = "body" in given
        self.body = given.get("body")
        self.handle = bool(given.get("handle", False))
        self.drop_response = bool(given.get("dropResponse", False))
        self.endless = bool(given.get("endless", False))
        extra = given.get("headers", [])
        if isinstance(extra, dict):
            extra = list(extra.items())
        if not all(isinstance(h, (list, tuple)) and len(h) == 2 and all(isinstance(x, str) for x in h)
                   for h in extra):
            raise HttpError(400, "headers must be an object or a list of [name, value]")
        self.extra_headers = [tuple(h) for h in extra]
        self.hits = 0
        self.per_recording = {}  # recording id -> UPLOADING answers already given

    def matches(self, method, path):
        if self.method and self.method != method:
            return False
        path = path.lower()
        return path.startswith(self.path) if self.prefix else path == self.path

    def exhausted(self):
        return self.times is not None and self.hits >= self.times

    def response(self):
        """The answer this rule puts in place of the real one, or None if it only delays or
        drops."""
        if self.redirect is not None:
            headers = [("Location", self.redirect)] + self.extra_headers
            return Response(self.status or 302, b"", None, headers)
        if self.endless:
            response = Response(200, b"", "application/octet-stream", self.extra_headers)
            response.endless = True
            return response
        if self.status is None and not self.has_body:
            return None
        status = self.status or 200
        if not self.has_body:
            value = {} if status < 400 else {"status": status, "error": "injected fault"}
            response = json_response(status, value)
        elif self.body == "empty":
            response = Response(status, b"", None)
        elif self.body == "array":
            response = Response(status, b"[]", "application/json")
        elif self.body == "nonjson":
            response = Response(status, b"<html><body>Not JSON</body></html>", "text/html; charset=utf-8")
        else:
            response = json_response(status, self.body)
        response.headers += self.extra_headers
        return response

    def describe(self):
        described = dict(self.given)
        described["hits"] = self.hits
        if self.uploading_checks is not None:
            described["uploadingAnswers"] = dict(self.per_recording)
        return described


def _int_field(given, key, low, high):
    value = given.get(key)
    if value is None:
        return None
    if not isinstance(value, int) or isinstance(value, bool) or value < low or (high is not None and value > high):
        raise HttpError(400, "%s must be an integer%s" % (key, "" if high is None else " %d..%d" % (low, high)))
    return value


def parse_rules(value):
    if isinstance(value, dict) and "rules" in value:
        value = value["rules"]
    if isinstance(value, dict):
        value = [value]
    if not isinstance(value, list):
        raise HttpError(400, "expected a fault rule or a list of them")
    return [FaultRule(item) for item in value]


# ----------------------------------------------------------------------------------------------
# State

class Options:
    def __init__(self, args):
        self.data = os.path.abspath(args.data)
        self.session_cookie = args.session_cookie
        self.code_ttl = args.code_ttl
        self.default_usage = {
            "plan_code": args.plan_code,
            "transcription_limit_ms": args.limit_ms,
            "transcription_used_ms": args.used_ms,
        }
        self.no_digest = args.no_digest
        self.fault_specs = []
        if args.fault_file:
            with open(args.fault_file, encoding="utf-8") as f:
                self.fault_specs = json.load(f)
            parse_rules(self.fault_specs)  # refuse a bad file at start-up


class State:
    """Everything the service remembers; one lock guards it, never held while streaming."""

    def __init__(self, options):
        self.options = options
        self.lock = threading.RLock()
        self.recordings_dir = os.path.join(options.data, "recordings")
        self.reset()

    def reset(self):
        with self.lock:
            self.config = {
                "sessionCookieName": self.options.session_cookie,
                "sessionCookiePath": "/",
                "codeTtlSeconds": self.options.code_ttl,
                "webUserId": DEFAULT_USER_ID,
                "pageAutoSignIn": False,
            }
            self.users = {}
            self.add_user({"id": DEFAULT_USER_ID, "display_name": "Анна Петрова", "username": "anna",
                           "usage": dict(self.options.default_usage)})
            self.sessions = {}
            self.codes = {}
            self.tickets = []
            self.recordings = {}
            self.registrations = {}  # (owner, entry id) -> recording id
            self.faults = parse_rules(copy.deepcopy(self.options.fault_specs))
            self.requests = []
            self.request_seq = 0
            self.release = {}    # platform -> (content type, bytes)
            self.downloads = {}  # file name -> path
            if os.path.isdir(self.recordings_dir):
                for name in os.listdir(self.recordings_dir):
                    try:
                        os.unlink(os.path.join(self.recordings_dir, name))
                    except OSError:
                        pass
            os.makedirs(self.recordings_dir, exist_ok=True)

    # users and sessions

    def add_user(self, given):
        if not isinstance(given, dict):
            raise HttpError(400, "a user must be a JSON object")
        with self.lock:
            user_id = given.get("id", str(uuid.uuid4()))
            if not isinstance(user_id, str) or not user_id:
                raise HttpError(400, "id must be non-empty text")
            user = self.users.get(user_id) or {
                "id": user_id,
                "profile": {"id": user_id, "display_name": "Пользователь", "username": "user"},
                "usage": dict(self.options.default_usage),
            }
            for key in ("display_name", "username"):
                if key in given:
                    user["profile"][key] = given[key]
            if "profile" in given:  # the /api/auth/me answer verbatim, for odd profiles
                if not isinstance(given["profile"], dict):
                    raise HttpError(400, "profile must be a JSON object")
                user["profile"] = copy.deepcopy(given["profile"])
            if "usage" in given:
                if not isinstance(given["usage"], dict):
                    raise HttpError(400, "usage must be a JSON object")
                if given.get("replaceUsage"):
                    user["usage"] = copy.deepcopy(given["usage"])
                else:
                    user["usage"].update(copy.deepcopy(given["usage"]))
            self.users[user_id] = user
            return copy.deepcopy(user)

    def new_session(self, user_id):
        with self.lock:
            if user_id not in self.users:
                raise HttpError(404, "no such user")
            value = secrets.token_urlsafe(32)
            self.sessions[value] = {"userId": user_id, "createdAt": now_iso(), "endedAt": None}
            return value

    def session_user(self, cookies):
        with self.lock:
            value = cookies.get(self.config["sessionCookieName"])
            session = self.sessions.get(value) if value else None
            if session is None or session["endedAt"] is not None:
                return None, None
            return value, self.users.get(session["userId"])

    def end_session(self, value):
        with self.lock:
            session = self.sessions.get(value)
            if session is not None and session["endedAt"] is None:
                session["endedAt"] = now_iso()

    # sign-in codes

    def issue_code(self, challenge, user_id):
        with self.lock:
            if user_id not in self.users:
                raise HttpError(404, "no such user")
            code = secrets.token_urlsafe(32)
            issued = time.time()
            self.codes[code] = {"challenge": challenge, "userId": user_id, "issued": issued,
                                "expires": issued + self.config["codeTtlSeconds"], "usedAt": None,
                                "failedAttempts": 0}
            return code

    def exchange_code(self, code, verifier):
        with self.lock:
            entry = self.codes.get(code)
            if entry is None:
                raise HttpError(400, "unknown code")
            if entry["usedAt"] is not None:
                raise HttpError(400, "code already used")
            if time.time() > entry["expires"]:
                raise HttpError(400, "code expired")
            if not VERIFIER_RE.match(verifier) or pkce_challenge(verifier) != entry["challenge"]:
                entry["failedAttempts"] += 1
                raise HttpError(400, "verifier does not match the challenge")
            entry["usedAt"] = time.time()
            return self.new_session(entry["userId"])

    # recordings

    def register_upload(self, owner, entry_id, meta):
        with self.lock:
            key = (owner, entry_id)
            recording_id = self.registrations.get(key)
            if recording_id is None:
                recording_id = str(uuid.uuid4())
                self.registrations[key] = recording_id
                self.recordings[recording_id] = {
                    "id": recording_id, "owner": owner, "entryId": entry_id, "registration": meta,
                    "registrations": 0, "createdAt": now_iso(), "path": None, "size": None,
                    "sha256": "", "storedAt": None, "receiving": 0, "contentUploads": 0,
                    "contentStored": 0, "stateChecks": 0,
                }
            recording = self.recordings[recording_id]
            recording["registrations"] += 1
            recording["registration"] = meta
            return recording_id

    def recording_for(self, user, recording_id):
        """The recording if it exists and belongs to the user; 404 otherwise."""
        with self.lock:
            recording = self.recordings.get(recording_id)
            if recording is None or recording["owner"] != user["id"]:
                raise HttpError(404, "no such recording")
            return recording

    @staticmethod
    def recording_status(recording):
        if recording["sha256"]:
            return "STORED"
        return "UPLOADING" if recording["receiving"] else "CREATED"

    def uploading_override(self, method, path, recording_id):
        """True when a fault rule says this state check is to be answered "UPLOADING"."""
        with self.lock:
            for rule in self.faults:
                if rule.uploading_checks is None or rule.exhausted() or not rule.matches(method, path):
                    continue
                given = rule.per_recording.get(recording_id, 0)
                if given >= rule.uploading_checks:
                    continue
                rule.per_recording[recording_id] = given + 1
                rule.hits += 1
                return True
            return False

    # faults and the request log

    def match_fault(self, method, path):
        with self.lock:
            for index, rule in enumerate(self.faults):
                if rule.uploading_checks is not None or rule.exhausted() or not rule.matches(method, path):
                    continue
                rule.hits += 1
                return index, rule
            return None, None

    def log_request(self, method, target, headers):
        with self.lock:
            self.request_seq += 1
            entry = {"seq": self.request_seq, "time": now_iso(), "method": method, "path": target,
                     "headers": headers, "bodyLength": 0, "bodySha256": None, "status": None, "fault": None,
                     "outcome": "pending"}
            self.requests.append(entry)
            if len(self.requests) > REQUEST_LOG_LIMIT:
                del self.requests[:len(self.requests) - REQUEST_LOG_LIMIT]
            return entry

    def snapshot(self, origin):
        with self.lock:
            recordings = []
            for recording in self.recordings.values():
                item = {k: v for k, v in recording.items() if k != "receiving"}
                item["status"] = self.recording_status(recording)
                item["receiving"] = recording["receiving"] > 0
                recordings.append(item)
            return {
                "origin": origin,
                "dataDir": self.options.data,
                "config": dict(self.config),
                "users": [copy.deepcopy(u) for u in self.users.values()],
                "sessions": [dict(s, value=v) for v, s in self.sessions.items()],
                "codes": [{"code": c, "challenge": e["challenge"], "userId": e["userId"],
                           "issuedAt": _iso(e["issued"]), "expiresAt": _iso(e["expires"]),
                           "used": e["usedAt"] is not None, "usedAt": _iso(e["usedAt"]),
                           "failedAttempts": e["failedAttempts"]}
                          for c, e in self.codes.items()],
                "tickets": list(self.tickets),
                "recordings": recordings,
                "faults": [r.describe() for r in self.faults],
                "release": {p: _release_view(t, b) for p, (t, b) in self.release.items()},
                "downloads": dict(self.downloads),
            }


def _iso(seconds):
    if seconds is None:
        return None
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).isoformat(timespec="milliseconds")


def _release_view(content_type, data):
    try:
        return json.loads(data)
    except ValueError:
        return data.decode("utf-8", "replace")


# ----------------------------------------------------------------------------------------------
# The sign-in page

SIGNIN_PAGE = """<!doctype html>
<html lang="ru">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Вход в Vornic Dededada</title>
<style>
  body { font-family: system-ui, sans-serif; background: #f4f5f7; color: #1d1d1f; margin: 0; }
  main { max-width: 28rem; margin: 12vh auto; background: #fff; border-radius: 12px; padding: 2rem;
         box-shadow: 0 2px 12px rgba(0, 0, 0, .08); }
  h1 { font-size: 1.4rem; margin: 0 0 1rem; }
  button { font: inherit; padding: .6rem 1.6rem; border: 0; border-radius: 8px; background: #2f6fed;
           color: #fff; cursor: pointer; }
  button:disabled { background: #9db7ee; cursor: default; }
  #status { min-height: 1.5em; color: #555; }
</style>
</head>
<body>
<main>
  <h1>Vornic Dozadu</h1>
  <p>Войти в приложение Vornic Dededada как <b id="user">__USER__</b>.</p>
  <button id="signin" type="button">Войти</button>
  <p id="status" role="status"></p>
</main>
<script>
(function () {
  "use strict";
  var AUTO = __AUTO__;
  var params = new URLSearchParams(location.hash.slice(1));
  var port = params.get("port"), challenge = params.get("challenge"), state = params.get("state");
  var button = document.getElementById("signin"), status = document.getElementById("status");
  var portOk = /^[0-9]{1,5}$/.test(port || "") && +port > 0 && +port < 65536;
  if (!portOk || !/^[A-Za-z0-9_-]{43}$/.test(challenge || "") || !state) {
    button.disabled = true;
    status.textContent = "Ссылка для входа неполная. Начните вход в приложении ещё раз.";
    return;
  }
  async function signIn() {
    button.disabled = true;
    status.textContent = "Входим…";
    try {
      var tokenReply = await fetch("/api/auth/csrf", {credentials: "same-origin",
                                                        headers: {"Accept": "application/json"}});
      if (!tokenReply.ok) throw new Error("HTTP " + tokenReply.status);
      var token = (await tokenReply.json()).token;
      var codeReply = await fetch("/api/auth/recorder/code", {
        method: "POST", credentials: "same-origin",
        headers: {"Content-Type": "application/json", "Accept": "application/json", "X-XSRF-TOKEN": token},
        body: JSON.stringify({challenge: challenge})});
      if (!codeReply.ok) throw new Error("HTTP " + codeReply.status);
      var code = (await codeReply.json()).code;
      status.textContent = "Возвращаемся в приложение…";
      location.assign("http://127.0.0.1:" + port + "/callback?code=" + encodeURIComponent(code) +
                      "&state=" + encodeURIComponent(state));
    } catch (error) {
      status.textContent = "Не удалось войти: " + error.message;
      button.disabled = false;
    }
  }
  button.addEventListener("click", signIn);
  if (AUTO || params.get("auto") === "1") signIn();
})();
</script>
</body>
</html>
"""


# ----------------------------------------------------------------------------------------------
# The server

class Request:
    def __init__(self, handler, method, target, body):
        self.handler = handler
        self.method = method
        self.target = target
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = urllib.parse.parse_qs(split.query)
        self.headers = handler.headers
        self.body = body
        self.cookies = parse_cookies(handler.headers.get_all("Cookie") or [])

    def header(self, name):
        return self.headers.get(name)


def parse_cookies(lines):
    cookies = {}
    for line in lines:
        for piece in line.split(";"):
            name, sep, value = piece.strip().partition("=")
            if sep and name and name not in cookies:
                cookies[name] = value.strip()
    return cookies


class Service:
    def __init__(self, options, quiet):
        self.options = options
        self.state = State(options)
        self.quiet = quiet
        self.port = None

    @property
    def origins(self):
        return {"https://127.0.0.1:%d" % self.port, "https://localhost:%d" % self.port}

    @property
    def origin(self):
        return "https://127.0.0.1:%d" % self.port

    def log(self, text):
        if not self.quiet:
            sys.stderr.write("[vornic-service] %s\n" % text)
            sys.stderr.flush()

    # routing

    def route(self, req):
        method, path = req.method, req.path
        if path.startswith("/api/") and method not in SAFE_METHODS:
            self.check_forgery(req)
        for route_method, pattern, function in ROUTES:
            match = pattern.match(path)
            if match and route_method == method:
                return function(self, req, *match.groups())
        if any(pattern.match(path) for _, pattern, _ in ROUTES):
            raise HttpError(405, "method not allowed")
        raise HttpError(404, "not found")

    def check_forgery(self, req):
        origin = req.header("Origin")
        if origin not in self.origins:
            raise HttpError(403, "missing or foreign Origin")
        header = req.header(XSRF_HEADER)
        cookie = req.cookies.get(XSRF_COOKIE)
        if not header or not cookie or header != cookie:
            raise HttpError(403, "anti-forgery token missing or wrong")

    def require_user(self, req):
        _, user = self.state.session_user(req.cookies)
        if user is None:
            raise HttpError(401, "not signed in")
        return user

    def session_cookie(self, value, clear=False):
        config = self.state.config
        attributes = "; Path=%s; Secure; HttpOnly; SameSite=Lax" % config["sessionCookiePath"]
        if clear:
            return ("Set-Cookie", "%s=; Max-Age=0%s" % (config["sessionCookieName"], attributes))
        return ("Set-Cookie", "%s=%s%s" % (config["sessionCookieName"], value, attributes))

    # public endpoints

    def get_csrf(self, req):
        token = req.cookies.get(XSRF_COOKIE)
        headers = []
        if not token or not PKCE_RE.match(token):
            token = secrets.token_urlsafe(32)
            headers.append(("Set-Cookie", "%s=%s; Path=/; Secure; SameSite=Lax" % (XSRF_COOKIE, token)))
        return json_response(200, {"token": token, "headerName": XSRF_HEADER, "parameterName": "_csrf"},
                             headers)

    def get_me(self, req):
        user = self.require_user(req)
        return json_response(200, user["profile"])

    def get_usage(self, req):
        user = self.require_user(req)
        return json_response(200, user["usage"])

    def post_logout(self, req):
        req.body.read_all()
        value, _ = self.state.session_user(req.cookies)
        if value:
            self.state.end_session(value)
        return json_response(200, {}, [self.session_cookie("", clear=True)])

    def post_code(self, req):
        """The sign-in page asks for a one-time code for the web user and the challenge."""
        data = self.read_fields(req)
        challenge = data.get("challenge")
        if not isinstance(challenge, str) or not PKCE_RE.match(challenge):
            raise HttpError(400, "challenge must be 43 base64url characters")
        user = self.web_user(req)
        code = self.state.issue_code(challenge, user["id"])
        return json_response(200, {"code": code, "expiresIn": self.state.config["codeTtlSeconds"]})

    def post_exchange(self, req):
        form = self.read_form(req)
        code, verifier = form.get("code"), form.get("verifier")
        if not code or verifier is None:
            raise HttpError(400, "code and verifier are required")
        value = self.state.exchange_code(code, verifier)
        return json_response(200, {}, [self.session_cookie(value)])

    def post_opened(self, req):
        form = self.read_form(req)
        ticket = form.get("ticket")
        if canonical_uuid(ticket) is None:
            raise HttpError(400, "ticket must be a UUID")
        _, user = self.state.session_user(req.cookies)
        with self.state.lock:
            self.state.tickets.append({"ticket": ticket, "time": now_iso(),
                                       "userId": user["id"] if user else None})
        return json_response(200, {})

    def put_upload(self, req, entry_text):
        user = self.require_user(req)
        entry_id = canonical_uuid(entry_text)
        if entry_id is None:
            raise HttpError(400, "entry id must be a UUID")
        try:
            meta = json.loads(req.body.read_all())
        except ValueError:
            raise HttpError(400, "body must be JSON")
        if not isinstance(meta, dict):
            raise HttpError(400, "body must be a JSON object")
        problems = []
        if not isinstance(meta.get("fileName"), str) or not meta["fileName"]:
            problems.append("fileName")
        size = meta.get("sizeBytes")
        if not isinstance(size, int) or isinstance(size, bool) or size <= 0:
            problems.append("sizeBytes")
        if not isinstance(meta.get("contentType"), str) or not meta["contentType"]:
            problems.append("contentType")
        if not isinstance(meta.get("recordedAt"), str) or not DATE_RE.match(meta["recordedAt"]):
            problems.append("recordedAt")
        if problems:
            raise HttpError(400, "invalid fields: " + ", ".join(problems))
        recording_id = self.state.register_upload(user["id"], entry_id, meta)
        with self.state.lock:
            status = self.state.recording_status(self.state.recordings[recording_id])
        return json_response(200, {"items": [{"recordingId": recording_id, "entryId": entry_text,
                                              "status": status}]})

    def get_recording(self, req, id_text):
        user = self.require_user(req)
        recording_id = canonical_uuid(id_text)
        if recording_id is None:
            raise HttpError(404, "no such recording")
        recording = self.state.recording_for(user, recording_id)
        with self.state.lock:
            recording["stateChecks"] += 1
        if self.state.uploading_override(req.method, req.path, recording_id):
            return json_response(200, {"id": recording_id, "status": "UPLOADING", "sha256": ""})
        with self.state.lock:
            return json_response(200, {"id": recording_id, "status": self.state.recording_status(recording),
                                       "sha256": recording["sha256"]})

    def put_content(self, req, id_text):
        user = self.require_user(req)
        recording_id = canonical_uuid(id_text)
        if recording_id is None:
            raise HttpError(404, "no such recording")
        recording = self.state.recording_for(user, recording_id)
        boundary = multipart_boundary(req.header("Content-Type"))
        if boundary is None:
            raise HttpError(415, "expected multipart/form-data with a boundary")
        with self.state.lock:
            recording["contentUploads"] += 1
            recording["receiving"] += 1
        partial = os.path.join(self.state.recordings_dir, "%s.%s.part" % (recording_id, uuid.uuid4().hex))
        writers = []

        def open_part(headers, name, filename):
            if name == "file" and not writers:
                writers.append(HashingWriter(partial, not self.options.no_digest))
                return writers[0]
            return FieldCollector()

        try:
            try:
                MultipartReader(req.body, boundary).parts(open_part)
                if not writers:
                    raise HttpError(400, "no part named \"file\"")
                size, digest = writers[0].finish()
            except BaseException:
                if writers:
                    writers[0].abort()
                raise
            final = os.path.join(self.state.recordings_dir, recording_id + ".mp4")
            os.replace(partial, final)
            with self.state.lock:
                recording.update(path=final, size=size, sha256=digest, storedAt=now_iso())
                recording["contentStored"] += 1
        finally:
            with self.state.lock:
                recording["receiving"] -= 1
        return json_response(200, {"id": recording_id, "status": "STORED", "sha256": digest, "sizeBytes": size})

    def get_release(self, req, platform):
        with self.state.lock:
            configured = self.state.release.get(platform)
        if configured is not None:
            content_type, data = configured
            return Response(200, data, content_type)
        path = os.path.join(self.options.data, "release", platform + ".json")
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return Response(200, f.read(), "application/json")
        raise HttpError(404, "no release feed for " + platform)

    def get_download(self, req, name):
        with self.state.lock:
            path = self.state.downloads.get(name)
        if path is None:
            path = os.path.join(self.options.data, "downloads", name)
        if not os.path.isfile(path):
            raise HttpError(404, "no such download")
        return Response(200, b"", "application/octet-stream", file_path=path)

    def get_signin_page(self, req):
        user = self.web_user(req)
        name = user["profile"].get("display_name") or user["profile"].get("username") or user["id"]
        page = SIGNIN_PAGE.replace("__USER__", html.escape(str(name)))
        page = page.replace("__AUTO__", "true" if self.state.config["pageAutoSignIn"] else "false")
        return Response(200, page.encode("utf-8"), "text/html; charset=utf-8",
                        [("Cache-Control", "no-store"), ("Referrer-Policy", "no-referrer")])

    def web_user(self, req):
        """The user signed in on the web site: the browser's own session if it has one,
        otherwise the configured web user."""
        _, user = self.state.session_user(req.cookies)
        if user is not None:
            return user
        with self.state.lock:
            user = self.state.users.get(self.state.config["webUserId"])
        if user is None:
            raise HttpError(401, "no web user")
        return user

    # body helpers

    def read_form(self, req):
        try:
            text = req.body.read_all().decode("utf-8")
        except UnicodeDecodeError:
            raise HttpError(400, "form body is not UTF-8")
        # Only the first value of each name counts, and "+" stays a "+" (the client never escapes).
        form = {}
        for piece in text.split("&"):
            name, _, value = piece.partition("=")
            name = urllib.parse.unquote(name)
            if name and name not in form:
                form[name] = urllib.parse.unquote(value)
        return form

    def read_fields(self, req):
        content_type = (req.header("Content-Type") or "").split(";")[0].strip().lower()
        if content_type == "application/json":
            try:
                value = json.loads(req.body.read_all())
            except ValueError:
                raise HttpError(400, "body must be JSON")
            if not isinstance(value, dict):
                raise HttpError(400, "body must be a JSON object")
            return value
        return self.read_form(req)

    # admin API

    def admin(self, req):
        method, path = req.method, req.path
        state = self.state

        def body_json(default=None):
            data = req.body.read_all(64 << 20)
            if not data.strip():
                return default
            try:
                return json.loads(data)
            except ValueError:
                raise HttpError(400, "admin body must be JSON")

        if path == "/__admin/health" and method == "GET":
            return json_response(200, {"ok": True, "origin": self.origin})
        if path == "/__admin/state" and method == "GET":
            return json_response(200, state.snapshot(self.origin))
        if path == "/__admin/reset" and method == "POST":
            req.body.drain()
            state.reset()
            return json_response(200, {"ok": True})
        if path == "/__admin/faults":
            if method == "GET":
                with state.lock:
                    return json_response(200, {"rules": [r.describe() for r in state.faults]})
            if method in ("POST", "PUT"):
                rules = parse_rules(body_json([]))
                with state.lock:
                    if method == "PUT":
                        state.faults = []
                    state.faults.extend(rules)
                    return json_response(200, {"rules": [r.describe() for r in state.faults]})
            if method == "DELETE":
                req.body.drain()
                with state.lock:
                    state.faults = []
                return json_response(200, {"rules": []})
        if path == "/__admin/requests":
            if method == "GET":
                with state.lock:
                    return json_response(200, {"requests": copy.deepcopy(state.requests)})
            if method == "DELETE":
                req.body.drain()
                with state.lock:
                    state.requests = []
                return json_response(200, {"requests": []})
        if path == "/__admin/session" and method == "POST":
            given = body_json({}) or {}
            user_id = given.get("userId", DEFAULT_USER_ID) if isinstance(given, dict) else None
            if not isinstance(user_id, str):
                raise HttpError(400, "userId must be text")
            value = state.new_session(user_id)
            name, path_attr = state.config["sessionCookieName"], state.config["sessionCookiePath"]
            return json_response(200, {"name": name, "value": value, "path": path_attr, "userId": user_id,
                                       "cookie": "%s=%s" % (name, value)}, [self.session_cookie(value)])
        if path == "/__admin/users":
            if method == "GET":
                with state.lock:
                    return json_response(200, {"users": [copy.deepcopy(u) for u in state.users.values()]})
            if method == "POST":
                return json_response(200, state.add_user(body_json({}) or {}))
        if path == "/__admin/code" and method == "POST":
            given = body_json({}) or {}
            challenge = given.get("challenge")
            if not isinstance(challenge, str) or not PKCE_RE.match(challenge):
                raise HttpError(400, "challenge must be 43 base64url characters")
            user_id = given.get("userId", DEFAULT_USER_ID)
            return json_response(200, {"code": state.issue_code(challenge, user_id)})
        if path == "/__admin/config":
            if method == "POST":
                self.update_config(body_json({}) or {})
            elif method != "GET":
                raise HttpError(405, "method not allowed")
            with state.lock:
                return json_response(200, dict(state.config))
        if path == "/__admin/release":
            if method == "POST":
                return json_response(200, self.configure_release(body_json({}) or {}))
            if method == "DELETE":
                req.body.drain()
                with state.lock:
                    state.release = {}
                    state.downloads = {}
                return json_response(200, {"ok": True})
        raise HttpError(404, "unknown admin endpoint")

    def update_config(self, given):
        if not isinstance(given, dict):
            raise HttpError(400, "config must be a JSON object")
        checks = {
            "sessionCookieName": lambda v: isinstance(v, str) and COOKIE_NAME_RE.match(v),
            "sessionCookiePath": lambda v: isinstance(v, str) and v.startswith("/") and ";" not in v,
            "codeTtlSeconds": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool) and v >= 0,
            "webUserId": lambda v: isinstance(v, str),
            "pageAutoSignIn": lambda v: isinstance(v, bool),
        }
        for key, value in given.items():
            if key not in checks:
                raise HttpError(400, "unknown config key " + key)
            if not checks[key](value):
                raise HttpError(400, "bad value for " + key)
        with self.state.lock:
            self.state.config.update(given)

    def configure_release(self, given):
        if not isinstance(given, dict):
            raise HttpError(400, "release must be a JSON object")
        platform = given.get("platform", "macos")
        if not isinstance(platform, str) or not re.match(r"^[a-z0-9]+$", platform):
            raise HttpError(400, "platform must be lower-case letters and digits")
        downloads = {}
        installer = given.get("installer")
        if installer is not None:
            if not isinstance(installer, str) or not os.path.isfile(installer):
                raise HttpError(400, "installer must be the path of an existing file")
            name = given.get("installerName") or "VornicRecorder-%s-%s.dmg" % (given.get("current"), platform)
            if not isinstance(name, str) or not FILE_NAME_RE.match(name):
                raise HttpError(400, "installerName must be a plain file name")
            downloads[name] = os.path.abspath(installer)
        if "feedText" in given:
            if not isinstance(given["feedText"], str):
                raise HttpError(400, "feedText must be text")
            feed = given["feedText"].encode("utf-8")
        elif "feed" in given:
            feed = json.dumps(given["feed"], ensure_ascii=False).encode("utf-8")
        else:
            digest = given.get("sha256")
            if digest is None:
                if installer is None:
                    raise HttpError(400, "give sha256 or an installer to compute it from")
                digest = file_sha256(installer)
            feed = json.dumps({"current": given.get("current"), "minimum": given.get("minimum"),
                               "sha256": digest}).encode("utf-8")
        with self.state.lock:
            self.state.release[platform] = ("application/json", feed)
            self.state.downloads.update(downloads)
        return {"platform": platform, "feedPath": "/api/recorder/" + platform,
                "feed": _release_view("application/json", feed),
                "downloads": {"/downloads/" + name: path for name, path in downloads.items()}}


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(CHUNK), b""):
            digest.update(chunk)
    return digest.hexdigest()


ROUTES = [(m, re.compile(p), f) for m, p, f in [
    ("GET", r"^/api/auth/csrf$", Service.get_csrf),
    ("GET", r"^/api/auth/me$", Service.get_me),
    ("GET", r"^/api/v1/usage$", Service.get_usage),
    ("POST", r"^/api/auth/logout$", Service.post_logout),
    ("POST", r"^/api/auth/recorder/code$", Service.post_code),
    ("POST", r"^/api/auth/recorder/exchange$", Service.post_exchange),
    ("POST", r"^/api/auth/recorder/opened$", Service.post_opened),
    ("PUT", r"^/api/v1/recorder/uploads/([^/]+)$", Service.put_upload),
    ("GET", r"^/api/v1/recordings/([^/]+)$", Service.get_recording),
    ("PUT", r"^/api/v1/recordings/([^/]+)/content$", Service.put_content),
    ("GET", r"^/api/recorder/([a-z0-9]+)$", Service.get_release),
    ("GET", r"^/downloads/([A-Za-z0-9][A-Za-z0-9._-]*)$", Service.get_download),
    ("HEAD", r"^/downloads/([A-Za-z0-9][A-Za-z0-9._-]*)$", Service.get_download),
    ("GET", r"^/recorder\.html$", Service.get_signin_page),
]]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VornicLocalService/1"
    timeout = CONNECTION_TIMEOUT
    disable_nagle_algorithm = True  # small answers must not wait for delayed ACKs

    def handle_expect_100(self):
        # "100 Continue" is sent by Body when the body is first read, not before the handler
        # has decided whether it wants the body.
        return True

    def log_message(self, format, *args):
        pass  # our own one-line log leaves out query strings and bodies

    def log_error(self, format, *args):
        self.server.service.log("protocol error from client: " + (format % args))

    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    def dispatch(self):
        service = self.server.service
        method = self.command
        admin = urllib.parse.urlsplit(self.path).path.startswith("/__admin/")
        entry = None if admin else service.state.log_request(
            method, self.path, [[k, v] for k, v in self.headers.items()])
        expect = (self.headers.get("Expect") or "").strip().lower() == "100-continue"
        refusal = None
        try:
            length = int(self.headers.get("Content-Length") or 0)
            if length < 0:
                raise ValueError
        except ValueError:
            length, refusal = 0, error_response(400, "bad Content-Length")
        if self.headers.get("Transfer-Encoding"):
            refusal = error_response(501, "only Content-Length request bodies are supported")
        if refusal is not None:
            # The end of this request's body is unknown, so the connection cannot be reused.
            self.close_connection = True
            if entry is not None:
                with service.state.lock:
                    entry["status"], entry["outcome"] = refusal.status, "answered"
            self.send(refusal, method)
            return
        body = Body(self.rfile, self.wfile, length, expect,
                    hashing=not admin and not service.options.no_digest)
        req = Request(self, method, self.path, body)
        if admin:
            self.run_admin(req)
            return
        response, outcome = None, "answered"
        try:
            response = self.answer(req, entry)
        except DropConnection:
            outcome = "dropped"
        except ClientGone:
            outcome = "client-gone"
        except Exception:
            traceback.print_exc(file=sys.stderr)
            response = error_response(500, "internal error")
        if response is not None:
            try:
                self.finish_body(body, response)
            except ClientGone:
                response, outcome = None, "client-gone"
        with service.state.lock:
            entry["bodyLength"] = body.received
            entry["bodySha256"] = body.digest.hexdigest() if body.digest is not None else None
            entry["status"] = response.status if response is not None else None
            entry["outcome"] = outcome
        service.log("%s %s -> %s" % (method, req.path, response.status if response else outcome))
        if response is None:
            self.close_connection = True
            return
        self.send(response, method)

    def answer(self, req, entry):
        service = self.server.service
        index, rule = service.state.match_fault(req.method, req.path)
        if rule is None:
            return self.run_route(req)
        with service.state.lock:
            entry["fault"] = index
        if rule.drop_after is not None:
            if rule.delay_ms:
                time.sleep(rule.delay_ms / 1000)
            req.body.skip(rule.drop_after)
            raise DropConnection()
        if rule.stall_after is not None:
            # Handled for real, with the body's reading paused part way (a client stuck mid-upload).
            req.body.stall_at, req.body.stall_seconds = rule.stall_after, (rule.delay_ms or 0) / 1000
            return self.run_route(req)
        response = self.run_route(req) if rule.handle else None
        replacement = rule.response()
        if replacement is not None:
            response = replacement
        elif response is None:
            response = self.run_route(req)
        if rule.delay_ms:
            time.sleep(rule.delay_ms / 1000)
        if rule.trickle_ms:
            response.trickle_ms = rule.trickle_ms
        if rule.drop_response:
            if not req.body.continue_pending:
                req.body.drain()
            raise DropConnection()
        return response

    def run_route(self, req):
        try:
            return self.server.service.route(req)
        except HttpError as error:
            return error_response(error.status, error.message)

    def run_admin(self, req):
        if not ipaddress.ip_address(self.client_address[0]).is_loopback:
            response = error_response(403, "admin API is for loopback clients only")
        else:
            try:
                response = self.server.service.admin(req)
            except HttpError as error:
                response = error_response(error.status, error.message)
            except ClientGone:
                self.close_connection = True
                return
        try:
            self.finish_body(req.body, response)
        except ClientGone:
            self.close_connection = True
            return
        self.send(response, req.method)

    def finish_body(self, body, response):
        """The request body must be consumed before answering on a kept-alive connection;
        a client still waiting for "100 Continue" is answered at once and the connection
        closed instead."""
        if body.remaining <= 0:
            return
        if body.continue_pending:
            self.close_connection = True
            return
        body.drain()

    def send(self, response, method):
        status = response.status
        head = ["HTTP/1.1 %d %s" % (status, http_phrase(status)),
                "Date: " + email.utils.formatdate(usegmt=True),
                "Server: " + self.server_version]
        size = os.path.getsize(response.file_path) if response.file_path else len(response.body)
        no_body = status in (204, 304) or 100 <= status < 200
        if response.content_type and not no_body:
            head.append("Content-Type: " + response.content_type)
        if response.endless:
            # No length: the body ends only when the connection does.
            self.close_connection = True
        elif not no_body:
            head.append("Content-Length: %d" % size)
        head.append("Cache-Control: no-store")
        for name, value in response.headers:
            head.append("%s: %s" % (name, value))
        if self.close_connection:
            head.append("Connection: close")
        data = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1") if all(
            h.isascii() for h in head) else ("\r\n".join(head) + "\r\n\r\n").encode("utf-8")
        send_body = not no_body and method != "HEAD"
        try:
            if response.endless and send_body:
                self.wfile.write(data)
                chunk = b"\0" * CHUNK
                for _ in range(ENDLESS_LIMIT // CHUNK):
                    self.wfile.write(chunk)
            elif response.trickle_ms and send_body:
                self.wfile.write(data)
                for index in range(len(response.body)):
                    self.wfile.flush()
                    time.sleep(response.trickle_ms / 1000)
                    self.wfile.write(response.body[index:index + 1])
            elif response.file_path is None:
                self.wfile.write(data + (response.body if send_body else b""))
            else:
                self.wfile.write(data)
                if send_body:
                    with open(response.file_path, "rb") as f:
                        for chunk in iter(lambda: f.read(CHUNK), b""):
                            self.wfile.write(chunk)
        except OSError:
            self.close_connection = True


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, service, context):
        self.service = service
        self.context = context
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a slow or broken client
        # never holds up the accept loop.
        try:
            request.settimeout(HANDSHAKE_TIMEOUT)
            connection = self.context.wrap_socket(request, server_side=True)
        except (OSError, ValueError):
            request.close()
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        finally:
            try:
                connection.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        if isinstance(error, (OSError, ClientGone)):
            return  # peers that vanish mid-request are part of the job
        super().handle_error(request, client_address)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local HTTPS stand-in for the Vornic Dozadu service.")
    parser.add_argument("--host", default="127.0.0.1", help="loopback address to bind (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0, help="port; 0 picks a free one (default 0)")
    parser.add_argument("--port-file", help="write the bound port to this file once listening")
    parser.add_argument("--cert", required=True, help="PEM certificate (see make-cert.sh)")
    parser.add_argument("--key", required=True, help="PEM private key")
    parser.add_argument("--data", help="data folder (default: a fresh temporary folder)")
    parser.add_argument("--fault-file", help="JSON file with fault rules active from the start")
    parser.add_argument("--session-cookie", default=DEFAULT_SESSION_COOKIE,
                        help="session cookie name (default %s)" % DEFAULT_SESSION_COOKIE)
    parser.add_argument("--code-ttl", type=float, default=300, help="sign-in code lifetime in seconds")
    parser.add_argument("--plan-code", default="pro", help="allowance plan of new users")
    parser.add_argument("--limit-ms", type=int, default=36000000, help="transcription limit of new users")
    parser.add_argument("--used-ms", type=int, default=5400000, help="transcription used by new users")
    parser.add_argument("--quiet", action="store_true", help="no per-request log on standard error")
    parser.add_argument("--no-digest", action="store_true",
                        help="store uploaded content without hashing it (for throughput benchmarks: "
                             "SHA-256 on one core is slower than the clients)")
    parser.add_argument("--exit-with-parent", action="store_true",
                        help="stop when the process that started the service ends")
    args = parser.parse_args(argv)

    try:
        host = ipaddress.ip_address(args.host)
    except ValueError:
        parser.error("--host must be an IP address")
    if not host.is_loopback:
        parser.error("--host must be a loopback address")
    if not COOKIE_NAME_RE.match(args.session_cookie):
        parser.error("--session-cookie is not a cookie name")
    if args.data is None:
        args.data = tempfile.mkdtemp(prefix="vornic-service-data.")
    os.makedirs(args.data, exist_ok=True)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["http/1.1"])

    service = Service(Options(args), args.quiet)
    if host.version == 6:
        TlsServer.address_family = socket.AF_INET6
    server = TlsServer((args.host, args.port), service, context)
    service.port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as f:
            f.write("%d\n" % service.port)
        os.replace(temporary, args.port_file)  # readers never see a half-written port
    sys.stderr.write("[vornic-service] listening on %s, data in %s\n" % (service.origin, args.data))
    sys.stderr.flush()

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    if args.exit_with_parent:
        # A test wrapper killed outright cannot stop us; notice that we were orphaned instead.
        parent = os.getppid()

        def watch_parent():
            while os.getppid() == parent:
                time.sleep(0.5)
            os.kill(os.getpid(), signal.SIGTERM)

        threading.Thread(target=watch_parent, name="parent-watch", daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
