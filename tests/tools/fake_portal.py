#!/usr/bin/python3
"""A desktop portal with only its ScreenCast interface, scripted from the command line, on the
session bus of the test. Each call it receives is written to standard output as one JSON line;
"ready" comes first, once it owns the portal's name.

The dialog of Start answers with --start-response (0 chosen, 1 cancelled, 2 refused), or never
with "none"; a list such as "none,0" scripts the Start calls in turn, the last one repeating. --legacy-handles names request objects as portals before version
0.9 did, instead of from the caller's token. --pipewire-socket hands over a connection to that
PipeWire socket; without it the handed-over descriptor is one end of a socket pair.

The test drives the desktop's side through the method CloseSession(o) of the interface
org.vornic.test.PortalAdmin on the portal's object: the session at that path, ours or any other,
sends Closed as when the user stops sharing, and is gone. Its method Settle() answers once every
scripted answer has gone out, so a caller that has its reply has heard all of them."""

import argparse
import json
import socket
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SCREEN_CAST = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPERTIES = "org.freedesktop.DBus.Properties"
ADMIN = "org.vornic.test.PortalAdmin"


def log(**entry):
    print(json.dumps(entry), flush=True)


def plain(value):
    """D-Bus values as JSON: integers, booleans and text stay what they are."""
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, (int, dbus.UInt32, dbus.Int32, dbus.Byte)):
        return int(value)
    return str(value)


def sender_part(sender):
    return sender.lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        log(call="Request.Close", path=self.path)
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, code, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.path = path
        self.open = True

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        log(call="Session.Close", path=self.path)
        self.end()

    def end(self):
        if self.open:
            self.open = False
            self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, options):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.options = options
        self.requests = 0
        self.starts = 0
        self.sessions = {}
        self.kept = []
        self.answering = 0
        self.settling = []

    def request(self, sender, token, code, results):
        """Makes the Request object of one call and answers on it a moment after the reply."""
        self.requests += 1
        if self.options.legacy_handles:
            path = f"{PORTAL_PATH}/request/legacy/{self.requests}"
        else:
            path = f"{PORTAL_PATH}/request/{sender_part(sender)}/{token}"
        request = Request(self.bus, path)
        if code is not None:
            self.answering += 1

            def answer():
                request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
                request.remove_from_connection()
                self.answered()
                return False
            # An older portal's caller learns the path only from the reply and subscribes after
            # it, as with a real dialog that takes a person's time: answer late enough for that
            # even on a loaded machine.
            GLib.timeout_add(1000 if self.options.legacy_handles else 20, answer)
        return dbus.ObjectPath(path)

    @dbus.service.method(SCREEN_CAST, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        log(call="CreateSession", sender=str(sender), options=plain(options))
        if self.options.create_error:
            raise dbus.exceptions.DBusException("the portal is broken",
                                                name=self.options.create_error)
        path = f"{PORTAL_PATH}/session/{sender_part(sender)}/{options['session_handle_token']}"
        self.sessions[path] = Session(self.bus, path)
        return self.request(sender, options.get("handle_token", ""), 0,
                            {"session_handle": dbus.String(path)})

    @dbus.service.method(SCREEN_CAST, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        log(call="SelectSources", session=str(session), options=plain(options))
        return self.request(sender, options.get("handle_token", ""), 0, {})

    @dbus.service.method(SCREEN_CAST, in_signature="osa{sv}", out_signature="o",
                         sender_keyword="sender")
    def Start(self, session, parent_window, options, sender=None):
        log(call="Start", session=str(session), options=plain(options))
        script = self.options.start_response.split(",")
        answer = script[min(self.starts, len(script) - 1)]
        self.starts += 1
        code = None if answer == "none" else int(answer)
        results = {}
        if code == 0:
            properties = {"source_type": dbus.UInt32(1)}
            if self.options.size:
                width, height = (int(v) for v in self.options.size.split("x"))
                properties["size"] = dbus.Struct((width, height), signature="ii")
            if self.options.position:
                x, y = (int(v) for v in self.options.position.split(","))
                properties["position"] = dbus.Struct((x, y), signature="ii")
            stream = dbus.Struct((dbus.UInt32(self.options.node),
                                  dbus.Dictionary(properties, signature="sv")),
                                 signature="ua{sv}")
            results["streams"] = dbus.Array([stream], signature="(ua{sv})")
        return self.request(sender, options.get("handle_token", ""), code, results)

    @dbus.service.method(SCREEN_CAST, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session, options):
        log(call="OpenPipeWireRemote", session=str(session))
        if self.options.pipewire_socket:
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.connect(self.options.pipewire_socket)
        else:
            connection, other = socket.socketpair()
            self.kept.append(other)
        self.kept.append(connection)
        return dbus.types.UnixFd(connection.fileno())

    @dbus.service.method(ADMIN, in_signature="o", out_signature="")
    def CloseSession(self, path):
        """The signal goes out before the reply, so a caller that has the reply has it too."""
        log(call="Admin.CloseSession", path=str(path))
        session = self.sessions.pop(str(path), None)
        if session is None or not session.open:
            session = Session(self.bus, str(path))
        session.Closed(dbus.Dictionary({}, signature="sv"))
        session.end()

    @dbus.service.method(ADMIN, in_signature="", out_signature="",
                         async_callbacks=("reply", "error"))
    def Settle(self, reply, error):
        self.settling.append(reply)
        if self.answering == 0:
            self.answered(0)

    def answered(self, count=1):
        self.answering -= count
        if self.answering == 0:
            waiting, self.settling = self.settling, []
            for reply in waiting:
                reply()

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        log(call="Get", name=str(name))
        values = self.properties()
        if interface != SCREEN_CAST or name not in values:
            raise dbus.exceptions.DBusException(
                "no such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return values[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties() if interface == SCREEN_CAST else {}

    def properties(self):
        values = {"version": dbus.UInt32(4),
                  "AvailableSourceTypes": dbus.UInt32(self.options.source_types)}
        if self.options.cursor_modes is not None:
            values["AvailableCursorModes"] = dbus.UInt32(self.options.cursor_modes)
        return values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--start-response", default="0")
    parser.add_argument("--create-error")
    parser.add_argument("--legacy-handles", action="store_true")
    parser.add_argument("--source-types", type=int, default=7)
    parser.add_argument("--cursor-modes", type=int)
    parser.add_argument("--node", type=int, default=42)
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--position")
    parser.add_argument("--pipewire-socket")
    options = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, options)
    name = dbus.service.BusName(PORTAL_NAME, bus, do_not_queue=True)
    log(ready=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del name, portal


if __name__ == "__main__":
    sys.exit(main())
