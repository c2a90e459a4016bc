#!/usr/bin/python3
"""Presses a button of an application, as assistive technology does.

Usage: press_button.py APPLICATION-NAME BUTTON-NAME

Finds, in the accessibility tree of the named application on the session bus
(DBUS_SESSION_BUS_ADDRESS), the first showing push button (or check box)
whose accessible name is BUTTON-NAME and performs its press action (a check
box's toggle; else its first). Exits 1 when there is no such button or it
cannot be pressed. On success prints "pressed at SECONDS", the moment of the
press on the system's monotonic clock (CLOCK_MONOTONIC), for benchmarks that
time what follows a press.
"""

import sys
import time

import pyatspi


def find(node, name):
    if node.getRoleName() in ("push button", "check box") and node.name == name:
        if node.getState().contains(pyatspi.STATE_SHOWING):
            return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = find(child, name) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    wanted, name = sys.argv[1], sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != wanted:
            continue
        button = find(application, name)
        if button is None:
            continue
        action = button.queryAction()
        names = [action.getName(i).lower() for i in range(action.nActions)]
        chosen = next((i for i, n in enumerate(names) if n in ("press", "click", "toggle")), 0)
        pressed = time.monotonic()
        if action.nActions > 0 and action.doAction(chosen):
            print("pressed at %.6f" % pressed)
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
