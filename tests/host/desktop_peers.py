#!/usr/bin/python3
"""Stand-ins for the desktop's other programs in the desktop window tests, one per mode, each
driven by lines on standard input and answering with lines on standard output:

  watcher    a StatusNotifierWatcher on the session bus: says "registered <title> <menu path>"
             when an item registers; "layout" prints the item's menu as JSON, "click <label>"
             selects an entry, "activate" sends the secondary activation
  login1     owns org.freedesktop.login1 on the system bus ("owned"); "wake" sends
             PrepareForSleep(false), "sleep" PrepareForSleep(true)
  display    the display's CLIPBOARD: "set <json text>" takes it with that text (printing "set"),
             "get" prints {"text":..,"html":..} as JSON; "close <title>" asks the window of that
             title to close, as a window manager's close button does (WM_DELETE_WINDOW)
"""
import ctypes
import ctypes.util
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def on_lines(handle):
    def ready(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        handle(line.strip())
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(0), GLib.IO_IN | GLib.IO_HUP, ready)


def watcher():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []

    def prop(name, path, interface, key):
        answer = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (interface, key)), None, Gio.DBusCallFlags.NONE, 5000, None)
        return answer.unpack()[0]

    def method(conn, sender, _path, _iface, name, params, invocation):
        if name == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            path = service if service.startswith("/") else "/StatusNotifierItem"
            owner = sender if service.startswith("/") else service
            items.append((owner, path))
            invocation.return_value(None)
            menu = prop(owner, path, "org.kde.StatusNotifierItem", "Menu")
            title = prop(owner, path, "org.kde.StatusNotifierItem", "Title")
            say(f"registered {title} {menu}")
        else:
            invocation.return_value(None)

    def get_property(_conn, _sender, _path, _iface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", [f"{o}{p}" for o, p in items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], method, get_property, None)

    def entries():
        owner, path = items[-1]
        menu = prop(owner, path, "org.kde.StatusNotifierItem", "Menu")
        answer = bus.call_sync(owner, menu, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None)
        _revision, (_id, _props, children) = answer.unpack()
        out = []
        for child_id, props, _ in children:
            out.append({"id": child_id, "label": props.get("label", ""), "type": props.get("type", "standard"),
                        "enabled": props.get("enabled", True)})
        return owner, path, menu, out

    def command(line):
        if line == "layout":
            say("layout " + json.dumps(entries()[3]))
        elif line.startswith("click "):
            owner, _path, menu, found = entries()
            target = next(e for e in found if e["label"] == line[6:])
            bus.call_sync(owner, menu, "com.canonical.dbusmenu", "Event",
                          GLib.Variant("(isvu)", (target["id"], "clicked", GLib.Variant("i", 0), 0)),
                          None, Gio.DBusCallFlags.NONE, 5000, None)
            say("clicked " + line[6:])
        elif line == "activate":
            owner, path = items[-1]
            bus.call_sync(owner, path, "org.kde.StatusNotifierItem", "SecondaryActivate",
                          GLib.Variant("(ii)", (0, 0)), None, Gio.DBusCallFlags.NONE, 5000, None)
            say("activated")

    Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("watching"), None)
    on_lines(command)


def login1():
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)

    def command(line):
        going = line == "sleep"
        bus.emit_signal(None, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                        GLib.Variant("(b)", (going,)))
        bus.flush_sync(None)
        say("sent " + line)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("owned"), None)
    on_lines(command)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def close_window(title):
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                             ctypes.POINTER(ctypes.c_uint)]
    x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)

    def windows(parent):
        root, up, children, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not x.XQueryTree(display, parent, ctypes.byref(root), ctypes.byref(up), ctypes.byref(children),
                            ctypes.byref(count)):
            return
        for i in range(count.value):
            yield children[i]
            yield from windows(children[i])

    found = 0
    for window in windows(x.XDefaultRootWindow(display)):
        name = ctypes.c_char_p()
        if x.XFetchName(display, window, ctypes.byref(name)) and name.value == title.encode():
            event = ClientMessage(type=33, send_event=1, display=display, window=window, format=32,
                                  message_type=x.XInternAtom(display, b"WM_PROTOCOLS", 0))
            event.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            found += 1
    x.XFlush(display)
    x.XCloseDisplay(display)
    return found


def clipboard():
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk

    board = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def command(line):
        if line.startswith("set "):
            text = json.loads(line[4:])
            board.set_text(text, len(text.encode()))
            say("set")
        elif line == "get":
            text = board.wait_for_text()
            html = board.wait_for_contents(Gdk.Atom.intern("text/html", False))
            html_text = html.get_data().decode() if html is not None and html.get_length() >= 0 else None
            say("got " + json.dumps({"text": text, "html": html_text}))
        elif line.startswith("close "):
            say(f"closed {close_window(line[6:])}")

    on_lines(command)
    say("ready")


loop = GLib.MainLoop()
{"watcher": watcher, "login1": login1, "display": clipboard}[sys.argv[1]]()
loop.run()
