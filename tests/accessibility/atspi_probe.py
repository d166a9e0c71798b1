#!/usr/bin/python3
"""The screen reader's side of the accessibility end-to-end test: an AT-SPI client that prints
what assistive technology finds of one program (known by its process id) or acts on it.

  tree PID              the application and its objects, one line each: role|name|states
  extents PID ROLE      the first object of ROLE on the screen: x y width height
  actions PID           the push button's actions: name list
  click PID             runs the push button's first action; prints its answer
  act PID ROLE NAME     runs the first action of the first object of ROLE named NAME; prints
                        its answer
  text PID ROLE NAME    that object's text, caret offset and selection: text|caret|start,end
  relations PID ROLE NAME   its relations: type:role|name of each target, one a line
  connections PID       how many connections PID has on the accessibility bus
  listen SECONDS        prints every application's events (pid|type|role|name|detail1) until
                        SECONDS have passed
"""
import sys

import pyatspi


def app_of(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away while we looked
            pass
    return None


def states(acc):
    return ",".join(sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()))


def walk(acc, depth, out):
    for child in acc:
        out.append("  " * depth + f"{child.getRoleName()}|{child.name}|{states(child)}")
        walk(child, depth + 1, out)


def first(acc, role, name=None):
    for child in acc:
        if child.getRoleName() == role and (name is None or child.name == name):
            return child
        found = first(child, role, name)
        if found is not None:
            return found
    return None


def named(pid, role, name):
    app = app_of(pid)
    return first(app, role, name) if app is not None else None


def tree(pid):
    app = app_of(pid)
    if app is None:
        return ["none"]
    out = [f"application|{app.name}|{app.get_toolkit_name()}"]
    walk(app, 1, out)
    return out


def connections(pid):
    import dbus
    session = dbus.SessionBus()
    address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
    bus = dbus.bus.BusConnection(str(address))
    daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
    count = 0
    for name in daemon.ListNames(dbus_interface="org.freedesktop.DBus"):
        if name.startswith(":"):
            try:
                if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus") == pid:
                    count += 1
            except dbus.DBusException:
                pass
    return count


def listen(seconds):
    from gi.repository import GLib

    pids = {}  # by bus name: a program's last events come when it has gone

    def on_event(event):
        try:
            source = event.source
            bus_name = source.app.bus_name if source.app is not None else None
            try:
                pids[bus_name] = source.get_process_id()
            except Exception:
                pass
            pid = pids.get(bus_name, "?")
            line = f"{pid}|{event.type}|{source.getRoleName()}|{source.name}|{event.detail1}"
            if event.type.startswith("object:text-changed"):
                line += f"|{event.any_data}"
            print(line, flush=True)
        except Exception:
            pass

    types = ["window", "focus", "object:state-changed", "object:property-change:accessible-name",
             "object:children-changed", "object:text-changed", "object:text-caret-moved"]
    pyatspi.Registry.registerEventListener(on_event, *types)
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    print("listening", flush=True)
    pyatspi.Registry.start()


def main(argv):
    command = argv[1]
    if command == "listen":
        listen(float(argv[2]))
        return
    pid = int(argv[2])
    if command == "tree":
        print("\n".join(tree(pid)))
    elif command == "extents":
        app = app_of(pid)
        found = first(app, argv[3]) if app is not None else None
        if found is None:
            print("none")
        else:
            e = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(e.x, e.y, e.width, e.height)
    elif command in ("actions", "click"):
        app = app_of(pid)
        button = first(app, "push button") if app is not None else None
        if button is None:
            print("none")
        else:
            action = button.queryAction()
            if command == "actions":
                print(",".join(action.getName(i) for i in range(action.nActions)))
            else:
                print(action.doAction(0))
    elif command in ("act", "text", "relations"):
        found = named(pid, argv[3], argv[4])
        if found is None:
            print("none")
        elif command == "act":
            print(found.queryAction().doAction(0))
        elif command == "text":
            text = found.queryText()
            start, end = text.getSelection(0) if text.getNSelections() > 0 else (0, 0)
            print(f"{text.getText(0, -1)}|{text.caretOffset}|{start},{end}")
        else:
            for relation in found.getRelationSet():
                for i in range(relation.getNTargets()):
                    target = relation.getTarget(i)
                    print(f"{pyatspi.relationToString(relation.getRelationType())}:{target.getRoleName()}|{target.name}")
    elif command == "connections":
        print(connections(pid))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main(sys.argv)
