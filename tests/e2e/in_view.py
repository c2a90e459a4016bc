#!/usr/bin/python3
"""Tells whether an element of an application is where a person sees it, as
assistive technology reads the screen.

Usage: in_view.py APPLICATION-NAME PREFIX

Finds, in the accessibility tree of the named application on the session
bus (DBUS_SESSION_BUS_ADDRESS), the first showing element whose name starts
with PREFIX, and prints "in view" when its screen rectangle lies within the
rectangle of each of its ancestors (a scrolled page's viewport, its window),
else "out of view" and the rectangles. Exits 1 when there is no such
element.
"""

import sys

import pyatspi


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(node, prefix):
    if (node.name or "").startswith(prefix) and showing(node):
        return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = find(child, prefix) if child is not None and showing(child) else None
        if found is not None:
            return found
    return None


def extents(node):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        return None
    return (box.x, box.y, box.width, box.height)


def inside(inner, outer):
    return (inner[0] >= outer[0] and inner[1] >= outer[1] and inner[0] + inner[2] <= outer[0] + outer[2]
            and inner[1] + inner[3] <= outer[1] + outer[3])


def main():
    wanted, prefix = sys.argv[1], sys.argv[2]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != wanted:
            continue
        element = find(application, prefix)
        if element is None:
            continue
        box = extents(element)
        ancestor = element.parent
        while ancestor is not None and ancestor.getRoleName() != "application":
            around = extents(ancestor)
            if box is not None and around is not None and around[2] > 0 and around[3] > 0 and not inside(box, around):
                print("out of view", box, "outside", ancestor.getRoleName(), around)
                return 0
            ancestor = ancestor.parent
        print("in view")
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
