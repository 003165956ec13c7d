#!/usr/bin/python3
"""Reads and clicks a StatusNotifierItem's exported menu as a tray host would.

  dbusmenu_client.py layout SERVICE      one line per item: id, toggle-state, enabled, label
                                        (tab-separated); "-" as the label of a separator
  dbusmenu_client.py click SERVICE LABEL sends the "clicked" event to the item with that label
  dbusmenu_client.py icons SERVICE       one line per item, read without AboutToShow as some
                                        hosts do: label, then "name", "data" or "none" for its icon
"""
import sys

import dbus

MENU_INTERFACE = "com.canonical.dbusmenu"


def menu_of(bus, service):
    item = bus.get_object(service, "/StatusNotifierItem")
    path = item.Get("org.kde.StatusNotifierItem", "Menu",
                    dbus_interface=dbus.PROPERTIES_IFACE)
    return bus.get_object(service, path)


def children(menu):
    _, layout = menu.GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                               dbus_interface=MENU_INTERFACE)
    for child in layout[2]:
        props = child[1]
        label = "-" if props.get("type") == "separator" else str(props.get("label", ""))
        yield int(child[0]), props, label


def items(menu):
    # A host sends AboutToShow before it reads the layout; the app rebuilds the menu then.
    menu.AboutToShow(dbus.Int32(0), dbus_interface=MENU_INTERFACE)
    for ident, props, label in children(menu):
        yield ident, int(props.get("toggle-state", -1)), bool(props.get("enabled", True)), label


def main(argv):
    bus = dbus.SessionBus()
    menu = menu_of(bus, argv[2])
    if argv[1] == "layout":
        for ident, toggle, enabled, label in items(menu):
            print(f"{ident}\t{toggle}\t{int(enabled)}\t{label}")
        return 0
    if argv[1] == "icons":
        for _, props, label in children(menu):
            icon = "name" if props.get("icon-name") else "data" if props.get("icon-data") else "none"
            print(f"{label}\t{icon}")
        return 0
    if argv[1] == "click":
        for ident, _, _, label in items(menu):
            if label == argv[3]:
                menu.Event(dbus.Int32(ident), "clicked", dbus.Int32(0, variant_level=1),
                           dbus.UInt32(0), dbus_interface=MENU_INTERFACE)
                return 0
        print("no item " + argv[3], file=sys.stderr)
        return 1
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
