"""What the accessibility drivers share: the applications registered on the
session bus (DBUS_SESSION_BUS_ADDRESS) by name, and the first showing element
of one of them that has a given role and accessible name.
"""

import pyatspi


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(node, accepts):
    """The first node, depth first from `node` itself, that `accepts`."""
    if accepts(node):
        return node
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        found = find(child, accepts) if child is not None else None
        if found is not None:
            return found
    return None


def named(roles, name):
    """Accepts a showing element of one of `roles` whose accessible name is `name`."""
    return lambda node: node.getRoleName() in roles and node.name == name and showing(node)


def elements(application_name, accepts):
    """For each registered application called `application_name`, in the
    registry's order, its first element that `accepts`; applications without
    one are skipped."""
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is None or application.name != application_name:
            continue
        found = find(application, accepts)
        if found is not None:
            yield found


def action_index(action, names):
    """The index of the element's first action called one of `names` (in
    any case), or None."""
    lowered = [action.getName(i).lower() for i in range(action.nActions)]
    return next((i for i, n in enumerate(lowered) if n in names), None)
