#!/usr/bin/python3
# Prints the CLIPBOARD selection of the display as JSON: its text and its text/html form (null
# for a form it does not offer). For the window copy test, which reads back what the program put
# on the display's clipboard.
import json
import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
html = clipboard.wait_for_contents(Gdk.Atom.intern("text/html", False))
print(json.dumps({
    "text": clipboard.wait_for_text(),
    "html": html.get_data().decode("utf-8") if html is not None and html.get_length() >= 0 else None,
}))
