"""Runs the RFC 2217 server that python3-serial ships among its examples, as it is, on the
loopback and in front of a pseudo-terminal.

usage: rfc2217_example_server.py EXAMPLE_SCRIPT [its arguments]

The example listens on every interface; here it listens on 127.0.0.1 alone. A pseudo-terminal
has no modem lines, so setting RTS or DTR, or asking for CTS, DSR, RI or CD, fails there with
ENOTTY: those calls answer nothing instead, and the line itself is served as the example serves
a real port.
"""
import errno
import runpy
import socket
import sys

import serial.serialposix

_bind = socket.socket.bind


def bind_loopback(self, address):
    host, port = address[0], address[1]
    return _bind(self, ("127.0.0.1" if host in ("", "0.0.0.0") else host, port))


socket.socket.bind = bind_loopback


def without_modem_lines(method):
    def call(self, *args):
        try:
            return method(self, *args)
        except OSError as e:
            if e.errno != errno.ENOTTY:
                raise
            return False
    return call


Serial = serial.serialposix.Serial
for name in ("_update_rts_state", "_update_dtr_state"):
    setattr(Serial, name, without_modem_lines(getattr(Serial, name)))
for name in ("cts", "dsr", "ri", "cd"):
    setattr(Serial, name, property(without_modem_lines(getattr(Serial, name).fget)))

sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")
