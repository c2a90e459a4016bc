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

# The shared module is read from the tree, never cached beside it.
sys.dont_write_bytecode = True
import accessibility_tree  # noqa: E402

ITEM_ROLES = ("list item", "table cell", "tree item", "radio button")


def main():
    wanted, name = sys.argv[1], sys.argv[2]
    for item in accessibility_tree.elements(wanted, accessibility_tree.named(ITEM_ROLES, name)):
        try:
            action = item.queryAction()
        except NotImplementedError:
            continue
        chosen = accessibility_tree.action_index(action, ("toggle", "press", "click", "select"))
        if chosen is not None and action.doAction(chosen):
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
