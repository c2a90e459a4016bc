#!/usr/bin/python3
"""Prints what an application shows, as assistive technology reads it.

Usage: window_text.py APPLICATION-NAME [--showing]

Walks the accessibility tree of the named application on the session bus
(DBUS_SESSION_BUS_ADDRESS) and prints one line per element: two spaces per
level of depth, the element's role, ": " and its accessible name. With
--showing only the elements on screen are printed (and walked): what a person
sees now, not what a window keeps hidden. Exits 1 when no application by that
name is registered.
"""

import sys

import pyatspi


def walk(node, depth, lines, showing):
    if showing and depth > 0 and not node.getState().contains(pyatspi.STATE_SHOWING):
        return
    lines.append("  " * depth + node.getRoleName() + ": " + (node.name or "").replace("\n", " "))
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, depth + 1, lines, showing)


def main():
    wanted = sys.argv[1]
    showing = "--showing" in sys.argv[2:]
    desktop = pyatspi.Registry.getDesktop(0)
    lines = []
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == wanted:
            walk(application, 0, lines, showing)
    if not lines:
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
