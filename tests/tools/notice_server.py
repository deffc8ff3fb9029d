#!/usr/bin/python3
"""A desktop notification server (org.freedesktop.Notifications) on the session bus, as GNOME
Shell's would answer, for the end-to-end runs where no shell runs.

  notice_server.py LOG CONTROL

Writes each notification it is asked to show to LOG as a JSON line (id, summary, body, actions,
urgency, timeout) and {"closed": id} when its application takes one away. Reads commands from
the FIFO CONTROL, one a line: "invoke ID KEY" (the user chose that action) and "close ID"
(the user closed it). Prints "ready" once it owns the name."""

import json
import os
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>"""
PATH = "/org/freedesktop/Notifications"
NAME = "org.freedesktop.Notifications"


class Server:
    def __init__(self, log_path):
        self.log = open(log_path, "a", buffering=1, encoding="utf-8")
        self.connection = None
        self.last_id = 0

    def write(self, entry):
        self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def emit(self, signal, values):
        self.connection.emit_signal(None, PATH, NAME, signal, GLib.Variant("(uu)" if signal ==
                                    "NotificationClosed" else "(us)", values))

    def call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            self.last_id += 1
            self.write({"id": self.last_id, "app": app, "summary": summary, "body": body,
                        "actions": actions, "urgency": hints.get("urgency"), "timeout": timeout})
            invocation.return_value(GLib.Variant("(u)", (self.last_id,)))
        elif method == "CloseNotification":
            (notice,) = parameters.unpack()
            self.write({"closed": notice})
            invocation.return_value(None)
            self.emit("NotificationClosed", (notice, 3))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "persistence"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("vornic-test", "vornic", "1", "1.2")))

    def command(self, line):
        words = line.split()
        if len(words) == 3 and words[0] == "invoke":
            self.emit("ActionInvoked", (int(words[1]), words[2]))
        elif len(words) == 2 and words[0] == "close":
            self.emit("NotificationClosed", (int(words[1]), 2))
        return False


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    server = Server(sys.argv[1])
    loop = GLib.MainLoop()

    def acquired(connection, name):
        print("ready", flush=True)

    def lost(connection, name):
        print("lost the name", file=sys.stderr, flush=True)
        loop.quit()

    def bus_acquired(connection, name):
        server.connection = connection
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        connection.register_object(PATH, node.interfaces[0], server.call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus_acquired,
                     acquired, lost)

    def read_commands():
        while True:
            with open(sys.argv[2], encoding="utf-8") as control:
                for line in control:
                    GLib.idle_add(server.command, line)

    threading.Thread(target=read_commands, daemon=True).start()
    loop.run()


if __name__ == "__main__":
    main()
