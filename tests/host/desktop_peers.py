#!/usr/bin/python3
"""Stand-ins for the desktop's other programs in the desktop window tests, one per mode, each
driven by lines on standard input and answering with lines on standard output:

  watcher    a StatusNotifierWatcher on the session bus: says "registered <title> <menu path>"
             when an item registers; "layout" prints the item's menu as JSON, "click <label>"
             selects an entry, "activate" sends the secondary activation
  login1     owns org.freedesktop.login1 on the system bus ("owned"); "wake" sends
             PrepareForSleep(false), "sleep" PrepareForSleep(true)
  clipboard  the display's CLIPBOARD: "set <json text>" takes it with that text (printing "set"),
             "get" prints {"text":..,"html":..} as JSON
"""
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

    on_lines(command)
    say("ready")


loop = GLib.MainLoop()
{"watcher": watcher, "login1": login1, "clipboard": clipboard}[sys.argv[1]]()
loop.run()
