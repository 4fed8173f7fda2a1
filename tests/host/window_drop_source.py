#!/usr/bin/python3
# A file manager's drag, for the window drop test: a small window at the screen's top right that
# offers the files named on the command line as text/uri-list. Prints "ready" once it shows, and
# "sent" when the drop took the data. The pointer itself is driven from outside (xdotool).
import sys
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]


def say(line):
    print(line, flush=True)


window = Gtk.Window(title="drop source")
window.set_default_size(100, 100)
window.move(1800, 20)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def data_get(_widget, _context, data, _info, _time):
    data.set_uris(uris)
    say("sent")


box.connect("drag-data-get", data_get)
window.connect("destroy", Gtk.main_quit)
window.connect("map-event", lambda *_: say("ready"))
window.show_all()
Gtk.main()
