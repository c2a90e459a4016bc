#!/usr/bin/python3
"""Sets the text of an application's field, as assistive technology does.

Usage: set_text.py APPLICATION-NAME FIELD-NAME TEXT

Finds, in the accessibility tree of the named application on the session bus
(DBUS_SESSION_BUS_ADDRESS), the first showing editable text field whose
accessible name is FIELD-NAME and replaces its whole text with TEXT. Exits 1
when there is no such field or its text cannot be set.
"""

import sys

import pyatspi

FIELD_ROLES = ("text", "entry", "password text")


def find(node, name):
    state = node.getState()
    if node.getRoleName() in FIELD_ROLES and node.name == name and state.contains(pyatspi.STATE_SHOWING):
        if state.contains(pyatspi.STATE_EDITABLE):
            return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = find(child, name) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    wanted, name, text = sys.argv[1], sys.argv[2], sys.argv[3]
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != wanted:
            continue
        field = find(application, name)
        if field is None:
            continue
        if field.queryEditableText().setTextContents(text):
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
