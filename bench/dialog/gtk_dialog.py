#!/usr/bin/env python3
"""The benchmark dialog (Dialog.form) made with GTK 3, for screenshots beside ours
(screenshot.sh gtk, side-by-side): the same controls at the same places and sizes, the same
font (Tahoma at 11 pixels, whatever fontconfig gives for it), captioned Form1, in GTK's own
theme. GTK keeps each control at least at its theme's minimum size, so a control may come
out larger than asked for: that is one of the differences the screenshot shows.

Prints "drawn" on standard output once the window has painted its first frame; ends when it
is closed."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402  (after require_version)

CSS = b"* { font-family: Tahoma; font-size: 11px; }"


def place(fixed, widget, left, top, width, height):
    widget.set_size_request(width, height)
    fixed.put(widget, left, top)
    return widget


def main():
    provider = Gtk.CssProvider()
    provider.load_from_data(CSS)
    window = Gtk.Window(title="Form1")
    Gtk.StyleContext.add_provider_for_screen(window.get_screen(), provider,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.set_resizable(False)
    window.connect("destroy", Gtk.main_quit)
    fixed = Gtk.Fixed()
    fixed.set_size_request(320, 150)
    window.add(fixed)

    name = place(fixed, Gtk.Entry(text="Jürgen Ж 日本", max_length=40), 88, 12, 220, 21)
    label = place(fixed, Gtk.Label.new_with_mnemonic("_Name:"), 12, 16, 70, 13)
    label.set_mnemonic_widget(name)
    label.set_xalign(0)
    password = place(fixed, Gtk.Entry(text="secret", visibility=False), 88, 40, 220, 21)
    password.set_invisible_char("*")
    label = place(fixed, Gtk.Label.new_with_mnemonic("_Password:"), 12, 44, 70, 13)
    label.set_mnemonic_widget(password)
    label.set_xalign(0)
    place(fixed, Gtk.CheckButton.new_with_mnemonic("_Remember me"), 88, 70, 200, 17).set_active(True)
    place(fixed, Gtk.CheckButton.new_with_mnemonic("Disabled"), 88, 92, 200, 17).set_sensitive(False)
    ok = place(fixed, Gtk.Button.new_with_mnemonic("OK"), 152, 116, 75, 25)
    ok.set_can_default(True)
    cancel = place(fixed, Gtk.Button.new_with_mnemonic("Cancel"), 233, 116, 75, 25)
    ok.connect("clicked", lambda _: window.destroy())
    cancel.connect("clicked", lambda _: window.destroy())

    def say_drawn():
        print("drawn", flush=True)
        return GLib.SOURCE_REMOVE

    def painted(clock):
        # After the frame is out: the idle runs once the paint has been flushed.
        GLib.idle_add(say_drawn)
        clock.disconnect(handler)

    window.show_all()
    clock = window.get_frame_clock()
    handler = clock.connect("after-paint", painted)
    ok.grab_default()
    name.grab_focus()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
