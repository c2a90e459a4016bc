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

# The shared module is read from the tree, never cached beside it.
sys.dont_write_bytecode = True
import accessibility_tree  # noqa: E402

FIELD_ROLES = ("text", "entry", "password text")


def main():
    wanted, name, text = sys.argv[1], sys.argv[2], sys.argv[3]
    field_named = accessibility_tree.named(FIELD_ROLES, name)
    editable = lambda node: field_named(node) and node.getState().contains(pyatspi.STATE_EDITABLE)
    for field in accessibility_tree.elements(wanted, editable):
        if field.queryEditableText().setTextContents(text):
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
