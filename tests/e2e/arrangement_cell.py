#!/usr/bin/python3
"""Finds a cell of an application's display arrangement, as assistive
technology does, and presses it or tells where it is.

Usage: arrangement_cell.py APPLICATION-NAME (press|where) CELL [--part]

Looks, in the accessibility tree of the named application on the session
bus (DBUS_SESSION_BUS_ADDRESS), inside the showing element named "Workspace
arrangement", for the first showing push button named CELL (with --part:
whose name, read as parts joined by ", ", has CELL as one of its parts).
"press" performs its press action and prints "pressed"; "where" prints its screen rectangle as
"x y width height". Exits 1 when there is no such cell or the press fails.
"""

import sys

import pyatspi

GRID_NAME = "Workspace arrangement"


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find_grid(node):
    if node.name == GRID_NAME and node.childCount > 0 and showing(node):
        return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = find_grid(child) if child is not None else None
        if found is not None:
            return found
    return None


def matches(name, wanted, part):
    return wanted in name.split(", ") if part else name == wanted


def main():
    wanted_app, verb, cell = sys.argv[1], sys.argv[2], sys.argv[3]
    part = "--part" in sys.argv[4:]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != wanted_app:
            continue
        grid = find_grid(application)
        if grid is None:
            continue
        for position in range(grid.childCount):
            button = grid.getChildAtIndex(position)
            if button is None or button.getRoleName() != "push button" or not showing(button):
                continue
            if not matches(button.name or "", cell, part):
                continue
            if verb == "where":
                box = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(box.x, box.y, box.width, box.height)
                return 0
            action = button.queryAction()
            names = [action.getName(i).lower() for i in range(action.nActions)]
            chosen = next((i for i, n in enumerate(names) if n in ("press", "click")), 0)
            if action.nActions > 0 and action.doAction(chosen):
                print("pressed")
                return 0
            return 1
    return 1


if __name__ == "__main__":
    sys.exit(main())
