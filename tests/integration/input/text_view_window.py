#!/usr/bin/python3
# A GTK 3 window with one text view that takes the keyboard focus, the way a user's editor
# would receive typed text. It prints "focused" once it has the focus, then, 100 ms after the
# last change, the whole text as one JSON string per line (ASCII-escaped), so a test reads back
# exactly what the application received.
import ctypes
import json
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402


class TextViewWindow(Gtk.Window):
    def __init__(self):
        super().__init__(title="tovrane typing read-back")
        self.set_default_size(800, 600)
        self.view = Gtk.TextView()
        self.add(self.view)
        self.pending = None
        self.announced = False
        self.view.get_buffer().connect("changed", self.on_changed)
        self.connect("focus-in-event", self.on_focus)
        self.connect("destroy", Gtk.main_quit)
        GLib.timeout_add(200, self.ask_for_focus)

    def ask_for_focus(self):
        # The window manager may keep the focus where the last (synthetic) keys went; a request
        # stamped with the server's current time is newer than those and wins.
        if self.announced or self.get_window() is None:
            return not self.announced
        self.present_with_time(GdkX11.x11_get_server_time(self.get_window()))
        return True

    def on_focus(self, *_):
        self.view.grab_focus()
        if not self.announced:
            self.announced = True
            print("focused", flush=True)
        return False

    def on_changed(self, _buffer):
        if self.pending is not None:
            GLib.source_remove(self.pending)
        self.pending = GLib.timeout_add(100, self.report)

    def report(self):
        self.pending = None
        buffer = self.view.get_buffer()
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        print(json.dumps(text), flush=True)
        return False


# Gone with the test that started it, even when the test is killed: a window left behind would
# keep asking for the focus.
ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
window = TextViewWindow()
window.show_all()
window.present()
sys.stdout.flush()
Gtk.main()
