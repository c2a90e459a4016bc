#!/usr/bin/python3
"""Toggles a list row or a radio button of an application, as assistive
technology does.

Usage: toggle_item.py APPLICATION-NAME ITEM-NAME

Finds, in the accessibility tree of the named application on the session bus
(DBUS_SESSION_BUS_ADDRESS), the first showing list item, table cell, tree
item or radio button whose accessible name is ITEM-NAME and performs its
toggle action (a row is then selected, or no longer selected; a radio button
chosen). Exits 1 when there is no such item or it cannot be toggled.
"""

import sys

import pyatspi

ITEM_ROLES = ("list item", "table cell", "tree item", "radio button")


def find(node, name):
    if node.getRoleName() in ITEM_ROLES and node.name == name:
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
        item = find(application, name)
        if item is None:
            continue
        try:
            action = item.queryAction()
        except NotImplementedError:
            continue
        names = [action.getName(i).lower() for i in range(action.nActions)]
        chosen = next((i for i, n in enumerate(names) if n in ("toggle", "press", "click", "select")), None)
        if chosen is not None and action.doAction(chosen):
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
