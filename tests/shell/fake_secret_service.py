#!/usr/bin/python3
"""A Secret Service (org.freedesktop.secrets) whose keyring is locked and whose unlock prompt the user
dismisses, as gnome-keyring answers when its unlock dialog is cancelled; with "nokeyring" (the second
argument), one that has no keyring yet, as on a desktop where nothing was ever stored. A third argument
names a file that gets one line per unlock dialog shown. Run on a private session bus."""
import sys

from gi.repository import Gio, GLib

BASE = "/org/freedesktop/secrets"
COLLECTION = BASE + "/collection/login"
ITEM = COLLECTION + "/1"
NO_KEYRING = len(sys.argv) > 2 and sys.argv[2] == "nokeyring"
PROMPT = BASE + "/prompt/p1"
PROMPT_LOG = sys.argv[3] if len(sys.argv) > 3 else None
XML = """
<node>
 <interface name="org.freedesktop.Secret.Service">
  <method name="OpenSession"><arg direction="in" type="s"/><arg direction="in" type="v"/>
   <arg direction="out" type="v"/><arg direction="out" type="o"/></method>
  <method name="SearchItems"><arg direction="in" type="a{ss}"/>
   <arg direction="out" type="ao"/><arg direction="out" type="ao"/></method>
  <method name="Unlock"><arg direction="in" type="ao"/><arg direction="out" type="ao"/><arg direction="out" type="o"/></method>
  <method name="ReadAlias"><arg direction="in" type="s"/><arg direction="out" type="o"/></method>
  <method name="GetSecrets"><arg direction="in" type="ao"/><arg direction="in" type="o"/>
   <arg direction="out" type="a{o(oayays)}"/></method>
  <property name="Collections" type="ao" access="read"/>
 </interface>
 <interface name="org.freedesktop.Secret.Collection">
  <property name="Locked" type="b" access="read"/>
 </interface>
 <interface name="org.freedesktop.Secret.Prompt">
  <method name="Prompt"><arg direction="in" type="s"/></method>
  <method name="Dismiss"/>
  <signal name="Completed"><arg type="b"/><arg type="v"/></signal>
 </interface>
</node>
"""
node = Gio.DBusNodeInfo.new_for_xml(XML)
loop = GLib.MainLoop()


def ours(attributes):
    # Every entry of the program's service is there, but locked; the start's probe finds nothing.
    return not NO_KEYRING and attributes.get("user") not in (None, "probe")


def on_service(connection, sender, path, interface, method, params, invocation):
    if method == "OpenSession":
        if params[0] != "plain":
            invocation.return_dbus_error("org.freedesktop.DBus.Error.NotSupported", "only plain")
            return
        invocation.return_value(GLib.Variant("(vo)", (GLib.Variant("s", ""), BASE + "/session/s1")))
    elif method == "SearchItems":
        locked = [ITEM] if ours(params[0]) else []
        invocation.return_value(GLib.Variant("(aoao)", ([], locked)))
    elif method == "Unlock":
        invocation.return_value(GLib.Variant("(aoo)", ([], PROMPT)))
    elif method == "ReadAlias":
        invocation.return_value(GLib.Variant("(o)", ("/" if NO_KEYRING else COLLECTION,)))
    elif method == "GetSecrets":
        invocation.return_value(GLib.Variant("(a{o(oayays)})", ({},)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def on_prompt(connection, sender, path, interface, method, params, invocation):
    invocation.return_value(None)
    if method == "Prompt":
        if PROMPT_LOG:
            with open(PROMPT_LOG, "a") as log:
                log.write("unlock\n")
        # The user pressed "cancel" in the unlock dialog.
        GLib.idle_add(lambda: connection.emit_signal(None, PROMPT, "org.freedesktop.Secret.Prompt", "Completed",
                                                     GLib.Variant("(bv)", (True, GLib.Variant("ao", [])))) and False)


def on_property(connection, sender, path, interface, name):
    if interface == "org.freedesktop.Secret.Collection":
        return GLib.Variant("b", True)
    return GLib.Variant("ao", [] if NO_KEYRING else [COLLECTION])


def on_bus(connection, name):
    connection.register_object(BASE, node.interfaces[0], on_service, on_property, None)
    if not NO_KEYRING:
        connection.register_object(COLLECTION, node.interfaces[1], None, on_property, None)
    connection.register_object(PROMPT, node.interfaces[2], on_prompt, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.secrets", Gio.BusNameOwnerFlags.NONE, on_bus, None,
                 lambda *args: loop.quit())
GLib.timeout_add_seconds(int(sys.argv[1]) if len(sys.argv) > 1 else 60, loop.quit)
loop.run()
