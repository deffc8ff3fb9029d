#!/usr/bin/python3
"""Answers GNOME's "Screen Share" dialog of the desktop portal through the accessibility bus, as
a user would: "share" selects the first monitor of the list and presses Share, "cancel" presses
Cancel. Waits for the dialog up to --timeout seconds; exits 0 once it answered, 1 when no dialog
came that it could answer.

Runs inside tests/env/with-gnome-wayland.sh (English labels, the accessibility bus on)."""

import argparse
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

PORTAL_APP = "xdg-desktop-portal-gnome"
TITLE = "Screen Share"


def children(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield child


def find(node, test):
    """The first accessible under `node`, itself included, for which test() holds."""
    try:
        if test(node):
            return node
    except gi.repository.GLib.Error:
        return None
    for child in children(node):
        found = find(child, test)
        if found is not None:
            return found
    return None


def dialogs():
    desktop = Atspi.get_desktop(0)
    found = []
    for app in children(desktop):
        try:
            if app.get_name() != PORTAL_APP:
                continue
        except gi.repository.GLib.Error:
            continue
        for window in children(app):
            # A dialog just answered may linger on the bus for a moment, no longer showing.
            if (window.get_role() == Atspi.Role.FRAME and window.get_name() == TITLE and
                    window.get_state_set().contains(Atspi.StateType.SHOWING)):
                found.append(window)
    return found


def wait_for_dialog(timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = dialogs()
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def button(dialog, label):
    def is_button(node):
        if node.get_role() != Atspi.Role.PUSH_BUTTON:
            return False
        return any(child.get_name() == label for child in children(node))

    return find(dialog, is_button)


def press(node):
    # A GTK 4 button's one action is its click.
    return node.do_action(0)


def sensitive(node):
    return node.get_state_set().contains(Atspi.StateType.SENSITIVE)


def share(dialog):
    monitors = find(dialog, lambda node: node.get_role() == Atspi.Role.LIST and
                    "Selection" in node.get_interfaces())
    share_button = button(dialog, "Share")
    if monitors is None or share_button is None or monitors.get_child_count() < 1:
        return False
    Atspi.Selection.select_child(monitors, 0)
    # Share turns sensitive once a monitor is selected.
    end = time.monotonic() + 10
    while not sensitive(share_button):
        if time.monotonic() > end:
            return False
        time.sleep(0.05)
    return press(share_button)


def cancel(dialog):
    cancel_button = button(dialog, "Cancel")
    return cancel_button is not None and press(cancel_button)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("answer", choices=["share", "cancel"])
    parser.add_argument("--timeout", type=float, default=20)
    arguments = parser.parse_args()
    end = time.monotonic() + arguments.timeout
    while time.monotonic() < end:
        dialog = wait_for_dialog(end - time.monotonic())
        if dialog is None:
            break
        try:
            answered = share(dialog) if arguments.answer == "share" else cancel(dialog)
        except gi.repository.GLib.Error:
            answered = False  # it went away while being answered
        if answered:
            return 0
        time.sleep(0.05)
    print("no Screen Share dialog answered", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
