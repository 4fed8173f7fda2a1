"""A file manager on the session bus for the window tests: owns org.freedesktop.FileManager1 and
prints "ready" once it does, then "shown: <uri>" for each item ShowItems is asked to show."""
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


def call(connection, sender, path, interface, method, args, invocation):
    if method == "ShowItems":
        for uri in args.unpack()[0]:
            say("shown: " + uri)
    invocation.return_value(None)


def acquired(connection, name):
    connection.register_object(
        "/org/freedesktop/FileManager1", Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0], call, None, None)


Gio.bus_own_name(
    Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
    acquired, lambda connection, name: say("ready"), lambda connection, name: sys.exit(1))
GLib.MainLoop().run()
