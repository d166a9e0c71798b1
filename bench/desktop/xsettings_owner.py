#!/usr/bin/python3
"""A minimal XSETTINGS manager for the X server in DISPLAY, through libX11 (ctypes): owns
_XSETTINGS_S0 with a window of its own, announces itself with MANAGER on the root window, and
publishes the settings given on its command line in _XSETTINGS_SETTINGS:

  xsettings_owner.py NAME=VALUE...    a VALUE of digits is an integer, anything else a string

Prints "ready" once announced, then keeps the settings until it is ended (SIGTERM): the window,
and with it the selection, go with its connection."""
import ctypes
import signal
import struct
import sys

x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                              ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def pad(data):
    return data + b"\0" * (-len(data) % 4)


def encode(settings):
    out = struct.pack("<B3xII", 0, 1, len(settings))  # LSBFirst, serial 1
    for name, value in settings:
        key = name.encode()
        if value.isdigit():
            out += struct.pack("<BxH", 0, len(key)) + pad(key) + struct.pack("<II", 1, int(value))
        else:
            text = value.encode()
            out += struct.pack("<BxH", 1, len(key)) + pad(key) + struct.pack("<II", 1, len(text)) + pad(text)
    return out


def main():
    settings = [arg.split("=", 1) for arg in sys.argv[1:] if "=" in arg]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        print("xsettings_owner.py: cannot open the display", file=sys.stderr)
        return 1
    root = x.XDefaultRootWindow(dpy)
    window = x.XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0)
    prop = x.XInternAtom(dpy, b"_XSETTINGS_SETTINGS", 0)
    data = encode(settings)
    x.XChangeProperty(dpy, window, prop, prop, 8, 0, data, len(data))  # PropModeReplace
    selection = x.XInternAtom(dpy, b"_XSETTINGS_S0", 0)
    x.XSetSelectionOwner(dpy, selection, window, 0)
    message = ClientMessage(type=33, window=root, message_type=x.XInternAtom(dpy, b"MANAGER", 0), format=32)
    message.data[1], message.data[2] = selection, window
    x.XSendEvent(dpy, root, 0, 1 << 17, ctypes.byref(message))  # StructureNotifyMask
    x.XSync(dpy, 0)
    print("ready", flush=True)
    signal.pause()
    return 0


if __name__ == "__main__":
    sys.exit(main())
