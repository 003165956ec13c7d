#!/usr/bin/python3
"""Takes the CLIPBOARD selection and never answers a request for it.

Prints "owner" once the X server names this client the owner, then keeps its connection open
without reading a single event until it is killed.
"""
import sys
import time

from Xlib import X, display


def main():
    d = display.Display()
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    clipboard = d.intern_atom("CLIPBOARD")
    window.set_selection_owner(clipboard, X.CurrentTime)
    d.sync()
    if d.get_selection_owner(clipboard) != window:
        sys.exit("did not get the CLIPBOARD selection")
    print("owner", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
