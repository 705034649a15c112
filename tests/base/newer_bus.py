#!/usr/bin/python3
"""A stand-in message bus of a later protocol version (python3-gi).

    newer_bus.py SOCKET

Listens at the local socket SOCKET and answers each client as a bus would:
the Hello with a unique name, every other call with success. Each answer
carries a header field that today's D-Bus protocol does not define (code
200, a 64-bit number), which a client has to ignore. GDBus writes the
messages; the field is set through GIO's own C function, since the Python
binding offers only the defined fields. Prints "ready" once it listens;
runs until killed.
"""

import ctypes
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

UNKNOWN_FIELD = 200

GIO = ctypes.CDLL("libgio-2.0.so.0")
GLIB = ctypes.CDLL("libglib-2.0.so.0")
GLIB.g_variant_new_uint64.restype = ctypes.c_void_p
GLIB.g_variant_new_uint64.argtypes = [ctypes.c_uint64]
GIO.g_dbus_message_set_header.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
ctypes.pythonapi.PyCapsule_GetPointer.restype = ctypes.c_void_p
ctypes.pythonapi.PyCapsule_GetPointer.argtypes = [ctypes.py_object, ctypes.c_char_p]


def add_unknown_field(message):
    value = GLIB.g_variant_new_uint64(2 ** 40 + 7)
    pointer = ctypes.pythonapi.PyCapsule_GetPointer(message.__gpointer__, None)
    GIO.g_dbus_message_set_header(pointer, UNKNOWN_FIELD, value)


def answer(connection, message, incoming):
    if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
        return message
    reply = message.new_method_reply()
    if message.get_member() == "Hello":
        reply.set_body(GLib.Variant("(s)", (":1.1",)))
    add_unknown_field(reply)
    connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)
    return None


def main():
    connections = []

    def taken(server, connection):
        connection.add_filter(answer)
        connections.append(connection)
        return True

    server = Gio.DBusServer.new_sync("unix:path=" + sys.argv[1], Gio.DBusServerFlags.NONE,
                                     Gio.dbus_generate_guid(), None, None)
    server.connect("new-connection", taken)
    server.start()
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
