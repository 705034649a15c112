#!/usr/bin/python3
"""A stand-in logind for the power requests' tests (python3-dbus, python3-gi).

    fake_logind.py BUS-ADDRESS RECORD-FILE [silent|refusing]

Takes the name org.freedesktop.login1 on the bus at BUS-ADDRESS (a private
dbus-daemon of the test) and answers as logind would: the manager's
Suspend, Hibernate, PowerOff, Reboot and SetUserLinger succeed, Inhibit
hands over a descriptor (one end of a pipe), Hang never answers; the session
"auto" ends with Terminate and refuses Lock as logind does for a process
outside any session. With "silent", the power actions (Suspend, Hibernate,
PowerOff, Reboot) and the session's Terminate and Lock never answer, as a
logind that hangs; with "refusing", they fail with AccessDenied and a text
that holds an escape sequence and a line break (REFUSAL). Every
call is appended to RECORD-FILE as one line, once it has come: the method
and its arguments. Prints "ready" once the name is taken; runs until killed.
"""

import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"


SILENT = sys.argv[3:] == ["silent"]
REFUSING = sys.argv[3:] == ["refusing"]
REFUSAL = "Access denied\x1b[2J\r\n  ==> End: powered off"


def record(*fields):
    with open(sys.argv[2], "a", encoding="utf-8") as out:
        out.write(" ".join(str(field) for field in fields) + "\n")


def refuse(failed):
    failed(dbus.exceptions.DBusException(REFUSAL, name="org.freedesktop.DBus.Error.AccessDenied"))


def act(done, failed, *fields):
    """A power action: recorded, and answered unless the stand-in is silent."""
    record(*fields)
    if REFUSING:
        refuse(failed)
    elif not SILENT:
        done()


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1")
        self.pipes = []

    @dbus.service.method(MANAGER, in_signature="b", async_callbacks=("done", "failed"))
    def Suspend(self, interactive, done, failed):
        act(done, failed, "Suspend", bool(interactive))

    @dbus.service.method(MANAGER, in_signature="b", async_callbacks=("done", "failed"))
    def Hibernate(self, interactive, done, failed):
        act(done, failed, "Hibernate", bool(interactive))

    @dbus.service.method(MANAGER, in_signature="b", async_callbacks=("done", "failed"))
    def PowerOff(self, interactive, done, failed):
        act(done, failed, "PowerOff", bool(interactive))

    @dbus.service.method(MANAGER, in_signature="b", async_callbacks=("done", "failed"))
    def Reboot(self, interactive, done, failed):
        act(done, failed, "Reboot", bool(interactive))

    @dbus.service.method(MANAGER, in_signature="ubb")
    def SetUserLinger(self, uid, enable, interactive):
        record("SetUserLinger", int(uid), bool(enable), bool(interactive))

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        record("Inhibit", what, who, why, mode)
        read, write = os.pipe()
        self.pipes.append(read)
        return dbus.types.UnixFd(write)

    @dbus.service.method(MANAGER, in_signature="", async_callbacks=("done", "failed"))
    def Hang(self, done, failed):
        record("Hang")


class Session(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/login1/session/auto")

    @dbus.service.method(SESSION, async_callbacks=("done", "failed"))
    def Terminate(self, done, failed):
        act(done, failed, "Terminate")

    @dbus.service.method(SESSION, async_callbacks=("done", "failed"))
    def Lock(self, done, failed):
        record("Lock")
        if REFUSING:
            refuse(failed)
        elif not SILENT:
            failed(dbus.exceptions.DBusException("Caller does not belong to any known session.",
                                                 name="org.freedesktop.login1.NoSessionForPID"))


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    name = dbus.service.BusName("org.freedesktop.login1", bus)
    objects = [Manager(bus), Session(bus)]
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, objects


if __name__ == "__main__":
    sys.exit(main())
