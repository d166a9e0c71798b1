#!/usr/bin/python3
"""A GTK 3 program doing what form1 and the failing program do, for the screen-reader test to
run the same rows on (orca_e2e.sh): what Orca says of it is what it says of a toolkit whose
accessibility it knows well.

  KEEL_GTK3_PEER=form   a window titled "Form1"; ends when it is closed
  KEEL_GTK3_PEER=box    an error message box titled KEEL_GTK3_PEER_NAME with the failing
                        program's text and an OK button; once it is answered (OK, Space, Return,
                        Escape), a window titled "FailForm1"; ends when that is closed

The program's name (the accessible application's) is the one of the program it stands for.
With KEEL_GTK3_PEER_SHOW=FILE the first window is shown once FILE exists: GTK's accessibility
bridge drops the events of a window shown before it has learnt from the registry which events
are listened to, so the test shows it once the application is on the accessibility bus.
Exit 0 when it ends as told, 2 for a bad mode, 1 when GTK cannot open its display.
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def window(title):
    w = Gtk.Window(title=title)
    w.set_default_size(320, 240)
    w.connect("destroy", Gtk.main_quit)
    w.show_all()
    return w


def box(name):
    dialog = Gtk.MessageDialog(message_type=Gtk.MessageType.ERROR, buttons=Gtk.ButtonsType.OK,
                               text="FormCreate failed on purpose.", title=name)

    def answered(d, _response):
        d.destroy()
        window("FailForm1")

    dialog.connect("response", answered)
    dialog.show_all()


def main():
    mode = os.environ.get("KEEL_GTK3_PEER", "")
    name = os.environ.get("KEEL_GTK3_PEER_NAME", "e2e_oncreate_fail")
    if mode not in ("form", "box"):
        print("gtk3_peer: KEEL_GTK3_PEER must be form or box", file=sys.stderr)
        return 2
    GLib.set_prgname("form1" if mode == "form" else name)
    if not Gtk.init_check(sys.argv)[0]:
        print("gtk3_peer: GTK cannot open its display", file=sys.stderr)
        return 1
    show = (lambda: window("Form1")) if mode == "form" else (lambda: box(name))
    gate = os.environ.get("KEEL_GTK3_PEER_SHOW")
    if gate:
        def shown_when_told():
            if not os.path.exists(gate):
                return True
            show()
            return False
        GLib.timeout_add(20, shown_when_told)
    else:
        show()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
