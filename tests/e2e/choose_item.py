#!/usr/bin/python3
"""Chooses an entry of a drop-down list of an application, as a person does
with the mouse.

Usage: choose_item.py APPLICATION-NAME ITEM-NAME

Finds, in the accessibility tree of the named application on the session bus
(DBUS_SESSION_BUS_ADDRESS), the first showing combo box that offers an entry
named ITEM-NAME, clicks it on the display (DISPLAY, with xdotool) to open its
list, then clicks the entry. Prints "chosen" and exits 0 once the combo box
shows the entry; exits 1 when there is no such combo box or the choice does
not take.
"""

import subprocess
import sys
import time

import pyatspi

# The shared module is read from the tree, never cached beside it.
sys.dont_write_bytecode = True
import accessibility_tree  # noqa: E402
from accessibility_tree import showing  # noqa: E402


def entry_of(combo, name):
    for index in range(combo.childCount):
        child = combo.getChildAtIndex(index)
        if child is None:
            continue
        for position in range(child.childCount):
            item = child.getChildAtIndex(position)
            if item is not None and item.getRoleName() == "list item" and item.name == name:
                return item
    return None


def offers(name):
    """Accepts a showing combo box with an entry called `name`."""
    return lambda node: node.getRoleName() == "combo box" and showing(node) and entry_of(node, name) is not None


def click(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width <= 0 or box.height <= 0:
        return False
    x, y = box.x + box.width // 2, box.y + box.height // 2
    return subprocess.call(["xdotool", "mousemove", str(x), str(y), "click", "1"]) == 0


def wait(condition, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def main():
    wanted, name = sys.argv[1], sys.argv[2]
    for combo in accessibility_tree.elements(wanted, offers(name)):
        if combo.name == name:
            print("chosen")
            return 0
        if not click(combo):
            return 1
        item = entry_of(combo, name)
        # The list is open once its entries have a place on the screen.
        if not wait(lambda: item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width > 0 and showing(item)):
            return 1
        time.sleep(0.2)
        if not click(item):
            return 1
        if not wait(lambda: combo.name == name):
            return 1
        print("chosen")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
