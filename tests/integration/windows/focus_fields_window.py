#!/usr/bin/python3
# A GTK 3 window with three fields for the focused-field tests: an entry holding "Hello World",
# a password entry and a text view holding "Hello\r\nWorld". The field named by the argument
# (entry, password or text) takes the keyboard focus with the caret at its end; once it has it,
# the window prints the entry's frame on the screen ("entry X Y W H") and "focused NAME".
import ctypes
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


class FocusFieldsWindow(Gtk.Window):
    def __init__(self):
        super().__init__(title="tovrane focus fields")
        self.set_default_size(600, 400)
        self.move(100, 100)
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=8)
        self.entry = Gtk.Entry()
        self.entry.set_text("Hello World")
        self.password = Gtk.Entry()
        self.password.set_visibility(False)
        self.password.set_text("secret")
        self.text = Gtk.TextView()
        self.text.get_buffer().set_text("Hello\r\nWorld")
        box.pack_start(self.entry, False, False, 0)
        box.pack_start(self.password, False, False, 0)
        box.pack_start(self.text, True, True, 0)
        self.add(box)
        self.fields = {"entry": self.entry, "password": self.password, "text": self.text}
        self.wanted = sys.argv[1] if len(sys.argv) > 1 else "entry"
        self.fields[self.wanted].connect("focus-in-event", self.on_field_focus)
        self.announced = False
        self.connect("focus-in-event", self.on_focus)
        self.connect("destroy", Gtk.main_quit)
        GLib.timeout_add(200, self.ask_for_focus)

    def ask_for_focus(self):
        # The window manager may keep the focus where the last (synthetic) input went; a request
        # stamped with the server's current time is newer than that and wins.
        if self.announced or self.get_window() is None:
            return not self.announced
        self.present_with_time(GdkX11.x11_get_server_time(self.get_window()))
        return True

    def on_focus(self, *_):
        field = self.fields[self.wanted]
        field.grab_focus()
        if isinstance(field, Gtk.Entry):
            field.set_position(-1)
        else:
            buffer = field.get_buffer()
            buffer.place_cursor(buffer.get_end_iter())
        if field.has_focus():
            self.on_field_focus()
        return False

    def on_field_focus(self, *_):
        if not self.announced:
            self.announced = True
            # Accessibility events reach listeners shortly after the toolkit's own.
            GLib.timeout_add(200, self.report)
        return False

    def report(self):
        origin = self.entry.get_window().get_origin()
        allocation = self.entry.get_allocation()
        print("entry %d %d %d %d" % (origin.x + allocation.x, origin.y + allocation.y,
                                     allocation.width, allocation.height), flush=True)
        print("focused " + self.wanted, flush=True)
        return False


# Gone with the test that started it, even when the test is killed.
ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
window = FocusFieldsWindow()
window.show_all()
window.present()
sys.stdout.flush()
Gtk.main()
