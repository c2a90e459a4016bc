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

# The shared module is read from the tree, never cached beside it.
sys.dont_write_bytecode = True
import accessibility_tree  # noqa: E402


def main():
    wanted, name = sys.argv[1], sys.argv[2]
    for button in accessibility_tree.elements(wanted, accessibility_tree.named(("push button", "check box"), name)):
        action = button.queryAction()
        chosen = accessibility_tree.action_index(action, ("press", "click", "toggle"))
        pressed = time.monotonic()
        if action.nActions > 0 and action.doAction(0 if chosen is None else chosen):
            print("pressed at %.6f" % pressed)
            return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
