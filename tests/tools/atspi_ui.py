#!/usr/bin/python3
"""Drives an application's windows over the accessibility bus, as a screen reader's user would:
by what the controls are called, not where they are drawn.

  atspi_ui.py press PID NAME [WINDOW]  presses the showing, enabled button called NAME
  atspi_ui.py wait PID NAME [WINDOW]   waits until something called NAME shows

Each looks in the windows of the process PID (only in the window titled WINDOW when given) and
waits up to 60 seconds for such a control to show; it exits 1, listing what does show, when
none does."""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(index)
        try:
            if child is not None and child.get_process_id() == pid:
                return child
        except gi.repository.GLib.Error:
            continue  # an application that ended while the desktop was read
    return None


def showing(element, buttons_only):
    states = element.get_state_set()
    if not states.contains(Atspi.StateType.SHOWING):
        return False
    if buttons_only:
        return (element.get_role() == Atspi.Role.PUSH_BUTTON
                and states.contains(Atspi.StateType.ENABLED))
    return True


def walk(element):
    """The element and everything below it."""
    yield element
    for index in range(element.get_child_count()):
        child = element.get_child_at_index(index)
        if child is not None:
            yield from walk(child)


def find(pid, name, window, buttons_only):
    """The first showing element called `name`, and the names seen on the way."""
    app = application(pid)
    if app is None:
        return None, []
    seen = []
    try:
        for index in range(app.get_child_count()):
            top = app.get_child_at_index(index)
            if top is None or (window and top.get_name() != window):
                continue
            for element in walk(top):
                text = element.get_name()
                if text and element.get_state_set().contains(Atspi.StateType.SHOWING):
                    seen.append(text)
                if text == name and showing(element, buttons_only):
                    return element, seen
    except gi.repository.GLib.Error:
        pass  # a window that went while it was read: read again
    return None, seen


def press(element):
    # An accessible with actions is itself the action interface.
    for index in range(element.get_n_actions()):
        if element.get_action_name(index).lower() in ("press", "click"):
            return element.do_action(index)
    return element.do_action(0)


def main():
    command, pid, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    window = sys.argv[4] if len(sys.argv) > 4 else None
    deadline = time.monotonic() + 60
    seen = []
    while True:
        element, seen = find(pid, name, window, command == "press")
        if element is not None:
            if command == "press" and not press(element):
                print(f"{name!r} did not take the press", file=sys.stderr)
                return 1
            return 0
        if time.monotonic() > deadline:
            break
        time.sleep(0.1)
    print(f"nothing called {name!r} shows; what shows: {seen}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
