#!/usr/bin/python3
# Plain X windows for the window tests, one per argument "NAME:X,Y,WxH[:KIND]", where KIND is
# "fixed" (min size = max size), "faint" (opacity 0.05), "dock-bottom" or "dock-left" (a panel
# reserving its height or width at that edge), "dock-hidden" (a panel reserving nothing) or "icon"
# (a _NET_WM_ICON of 32, 64 and 128 pixels, in colours drawn from the name).
# Once every window is mapped it prints "NAME ID" per window and then "ready"; it keeps them
# until it is killed.
import ctypes
import os
import zlib
import signal
import sys
import time

from Xlib import X, Xatom, display  # noqa: E402

ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG: gone with the test

dpy = display.Display()
screen = dpy.screen()
root = screen.root


def atom(name):
    return dpy.intern_atom(name)


def icon(name, side):
    """Width, height and ARGB pixels: a gradient over a hue of the name's own."""
    seed = zlib.crc32(name.encode())
    red, green, blue = seed & 0xFF, (seed >> 8) & 0xFF, (seed >> 16) & 0xFF
    pixels = [side, side]
    for y in range(side):
        shade = y * 255 // side
        for x in range(side):
            alpha = 0xFF if (x - side // 2) ** 2 + (y - side // 2) ** 2 < (side // 2) ** 2 else 0
            pixels.append(alpha << 24 | ((red + shade) & 0xFF) << 16 |
                          ((green + x * 255 // side) & 0xFF) << 8 | (blue ^ shade))
    return pixels


windows = []
for spec in sys.argv[1:]:
    parts = spec.split(":")
    name, geometry = parts[0], parts[1]
    kind = parts[2] if len(parts) > 2 else ""
    position, size = geometry.split(",", 1)[0], geometry.split(",", 1)[1]
    x = int(position)
    y, size = size.split(",")
    width, height = (int(v) for v in size.split("x"))
    y = int(y)
    window = root.create_window(x, y, width, height, 0, screen.root_depth, X.InputOutput,
                                X.CopyFromParent, background_pixel=screen.white_pixel,
                                event_mask=X.StructureNotifyMask)
    window.set_wm_name(name)
    window.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, name.encode())
    window.set_wm_class(name.lower(), name)
    window.change_property(atom("_NET_WM_PID"), Xatom.CARDINAL, 32, [os.getpid()])
    hints = {"flags": 1 | 4, "x": x, "y": y}  # USPosition | PPosition
    if kind == "fixed":
        hints = {"flags": 1 | 4 | 16 | 32, "x": x, "y": y, "min_width": width,
                 "min_height": height, "max_width": width, "max_height": height}
    window.set_wm_normal_hints(hints)
    if kind == "faint":
        window.change_property(atom("_NET_WM_WINDOW_OPACITY"), Xatom.CARDINAL, 32,
                               [int(0.05 * 0xFFFFFFFF)])
    if kind.startswith("dock"):
        window.change_property(atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                               [atom("_NET_WM_WINDOW_TYPE_DOCK")])
        # left, right, top, bottom, then the start and end of each along its edge
        strut = [0] * 12
        if kind == "dock-bottom":
            strut[3], strut[10], strut[11] = height, x, x + width - 1
        if kind == "dock-left":
            strut[0], strut[4], strut[5] = width, y, y + height - 1
        window.change_property(atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32, strut)
    if kind == "icon":
        window.change_property(atom("_NET_WM_ICON"), Xatom.CARDINAL, 32,
                               icon(name, 32) + icon(name, 64) + icon(name, 128))
    window.map()
    windows.append((name, window))
dpy.sync()

# Managed, mapped and framed by the window manager (or given up after 5 s): openbox lists a
# window before it maps its frame and sets its extents.
deadline = time.time() + 5
client_list = atom("_NET_CLIENT_LIST")
frame_extents = atom("_NET_FRAME_EXTENTS")


def framed(window):
    viewable = window.get_attributes().map_state == X.IsViewable
    return viewable and window.get_full_property(frame_extents, Xatom.CARDINAL) is not None


while time.time() < deadline:
    listed = root.get_full_property(client_list, Xatom.WINDOW)
    ids = set(listed.value) if listed else set()
    if all(w.id in ids and framed(w) for _, w in windows):
        break
    time.sleep(0.05)
dpy.sync()
for name, window in windows:
    print(name, window.id, flush=True)
print("ready", flush=True)
while True:
    dpy.next_event()
