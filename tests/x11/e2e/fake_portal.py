#!/usr/bin/python3
"""The desktop's settings portal as the X11 desktop test plays it, on the test's private session
bus: org.freedesktop.portal.Desktop answering org.freedesktop.portal.Settings.Read for
org.freedesktop.appearance color-scheme, and announcing changes with SettingChanged.

  fake_portal.py SCHEME SHAPE [KEY=VALUE...]

SHAPE is how Read answers: "nested" (a variant holding a variant holding the number, as older
portals answer), "plain" (a variant holding the number) or "string" (a variant holding a
string: not a scheme). The test changes the scheme with org.keel.test.Portal.Change(u), which
sets it and emits SettingChanged with it. KEY=VALUE settings are the desktop interface's
(org.gnome.desktop.interface: strings, cursor-size a number), read in the plain shape and changed
with org.keel.test.Portal.SetInterface(ss). Prints "ready" once the name is owned.
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
INTERFACE = "org.gnome.desktop.interface"


def interface_value(key, text):
    return dbus.Int32(int(text), variant_level=1) if key == "cursor-size" else dbus.String(text, variant_level=1)


class Portal(dbus.service.Object):
    def __init__(self, bus, scheme, shape, interface):
        super().__init__(bus, "/org/freedesktop/portal/desktop")
        self.scheme = scheme
        self.shape = shape
        self.interface = interface

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace == INTERFACE and key in self.interface:
            return interface_value(key, self.interface[key])
        if (namespace, key) != (APPEARANCE, "color-scheme"):
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        if self.shape == "string":
            return dbus.String("prefer-dark")
        return dbus.UInt32(self.scheme, variant_level=2 if self.shape == "nested" else 1)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method("org.keel.test.Portal", in_signature="u", out_signature="")
    def Change(self, scheme):
        self.scheme = scheme
        self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(scheme, variant_level=1))

    @dbus.service.method("org.keel.test.Portal", in_signature="ss", out_signature="")
    def SetInterface(self, key, value):
        self.interface[key] = value
        self.SettingChanged(INTERFACE, key, interface_value(key, value))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    interface = dict(arg.split("=", 1) for arg in sys.argv[3:])
    portal = Portal(bus, int(sys.argv[1]), sys.argv[2], interface)
    name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
