#!/usr/bin/python3
"""A Modbus TCP server written with Debian's python3-pymodbus, an independent peer for the
gateway tests: it holds the display's 16-bit blocks 4025..4028 (brightness, at their factory
values) and 4300..4359 (slave records), and listens on the loopback at the port given."""
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartTcpServer

port = int(sys.argv[1])
registers = [0] * 4400
registers[4025:4029] = [80, 20, 630, 2200]
# zero_mode: register n of a request is entry n of the block, as the display numbers them.
store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, registers), zero_mode=True)
StartTcpServer(context=ModbusServerContext(slaves=store, single=True),
               address=("127.0.0.1", port))
