#!/usr/bin/python3
"""Reads and presses the widgets of one process through AT-SPI, as a screen reader would.

  atspi_client.py press PID NAME [SECONDS]  presses the first showing button with that name,
                                           waiting for it to appear
  atspi_client.py wait PID NAME [SECONDS]   waits until a showing element has that name
  atspi_client.py dump PID                 one "role<TAB>name" line per showing element
  atspi_client.py side PID NAME [SECONDS]  prints "left" or "right": where the element with that
                                           name sits against the labels beside it (a mirrored
                                           layout swaps them)

Exits 0 on success, 1 when nothing matched in time.
"""
import sys
import time

import pyatspi

BUTTON_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX}


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def showing(node):
    """Every showing element under node, depth first, in the order the widgets were laid out."""
    for child in node:
        if child is None:
            continue
        if child.getState().contains(pyatspi.STATE_SHOWING):
            yield child
            yield from showing(child)
        elif child.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                                 pyatspi.ROLE_WINDOW):
            # A top-level window that is mapped later still has to be searched.
            yield from showing(child)


def find(pid, name, roles=None):
    app = application(pid)
    if app is None:
        return None
    for element in showing(app):
        if element.name == name and (roles is None or element.getRole() in roles):
            return element
    return None


def extents(element):
    box = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def side(pid, name):
    """Where the element sits against the labels that share its height band; None when alone."""
    element = find(pid, name)
    if element is None:
        return None
    x, y, width, height = extents(element)
    left = right = 0
    for label in showing(application(pid)):
        if label.getRole() != pyatspi.ROLE_LABEL or not label.name:
            continue
        lx, ly, lwidth, lheight = extents(label)
        if ly >= y + height or ly + lheight <= y:
            continue  # another row
        if x + width <= lx:
            left += 1
        elif lx + lwidth <= x:
            right += 1
    if left and not right:
        return "left"
    if right and not left:
        return "right"
    return None


def until(seconds, look):
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = look()
        except Exception:  # the tree changes while it is walked
            found = None
        if found is not None or time.monotonic() >= deadline:
            return found
        time.sleep(0.1)


def main(argv):
    command, pid = argv[1], int(argv[2])
    if command == "dump":
        app = application(pid)
        for element in showing(app) if app else []:
            print(f"{element.getRoleName()}\t{element.name}")
        return 0
    name = argv[3]
    seconds = float(argv[4]) if len(argv) > 4 else 20.0
    if command == "press":
        element = until(seconds, lambda: find(pid, name, BUTTON_ROLES))
        if element is None:
            print(f"no button {name!r}", file=sys.stderr)
            return 1
        element.queryAction().doAction(0)
        return 0
    if command == "side":
        where = until(seconds, lambda: side(pid, name))
        print(where or "none")
        return 0 if where else 1
    if command == "wait":
        if until(seconds, lambda: find(pid, name)) is None:
            print(f"nothing named {name!r}", file=sys.stderr)
            return 1
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
