#!/usr/bin/env python3
"""GTK 3's counterparts of form1 and of the text form (bench_text_form), for screenshots beside
ours (screenshot.sh):

  gtk_forms.py form1   an empty window of 243x109, captioned Form1
  gtk_forms.py text    the same size, captioned Text, with the text form's two lines at the
                       same places as labels: Tahoma at 11 pixels and Tahoma at 8 points, in the
                       theme's foreground colour on the theme's window background (labels, not
                       a draw handler: that would need cairo's Python binding)

The window can be resized, as the forms can. Sizes and places are in GTK's own units: under a scale of 2 the window is twice as large in pixels, and
so is the text. Prints "drawn" on standard output once the window has painted its first frame;
ends when it is closed."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402  (after require_version)

CSS = b".px11 { font-family: Tahoma; font-size: 11px; } .pt8 { font-family: Tahoma; font-size: 8pt; }"
LINES = [(8, "px11", "Form's font: Tahoma -11"), (32, "pt8", "Tahoma 8 pt: Jürgen Ж")]


def main():
    kind = sys.argv[1] if len(sys.argv) > 1 else "form1"
    if kind not in ("form1", "text"):
        print("usage: gtk_forms.py [form1|text]", file=sys.stderr)
        return 2
    window = Gtk.Window(title="Form1" if kind == "form1" else "Text")
    window.connect("destroy", Gtk.main_quit)
    provider = Gtk.CssProvider()
    provider.load_from_data(CSS)
    Gtk.StyleContext.add_provider_for_screen(window.get_screen(), provider,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    area = Gtk.Fixed()
    area.set_size_request(243, 109)
    if kind == "text":
        for top, style, text in LINES:
            label = Gtk.Label(label=text)
            label.get_style_context().add_class(style)
            area.put(label, 8, top)
    window.add(area)

    def say_drawn():
        print("drawn", flush=True)
        return GLib.SOURCE_REMOVE

    def painted(clock):
        GLib.idle_add(say_drawn)
        clock.disconnect(handler)

    window.show_all()
    clock = window.get_frame_clock()
    handler = clock.connect("after-paint", painted)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
