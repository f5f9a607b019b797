// The serial device transport (termios), and the older names by port number that the link and
// the companion still use: each of those is ParsePort / OpenPort / CheckPort of COM1..COM8.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Ports.h"
#include "platform/Transport.h"

namespace platform {

// What a COM port is on this system, from the serial transport's file (SerialTermios.cpp,
// SerialWin32.cpp):
// The highest n of a COMn an operator may name: 8 on Linux (COM1..COM8 map to /dev/ttyS0..7),
// 256 on Windows (adapters are often COM10 and above). The windows offer kPortCount.
int MostComPorts();
// What COMn (port n - 1) leads to without a mapping: /dev/ttyS<n-1>, or \\.\COMn on Windows.
std::string DefaultComTarget(int port);
// Whether a target names a serial device: a path from / on Linux; on Windows \\.\NAME or a
// COMn name.
bool IsDevicePath(const std::string& target);
// Whether COMn is itself the device's name (Windows), so that a label need not name both.
bool ComNamesItsDevice();
// Whether a failed check's error means that no hardware answers behind a device node.
bool IsNoHardwareError(int error);

// What port 0..7 leads to: the value of HT527X_COM1..HT527X_COM8 when set, else
// /dev/ttyS0../dev/ttyS7. Empty for a port outside 0..7.
std::string PortMapping(int port);

// OpenPort and CheckPort of port 0..7 (COM1..COM8).
std::unique_ptr<Transport> OpenSerialPort(int port);
PortCheck CheckPort(int port);

// A backend whose factory is given the port number 0..7 it is opened as (-1 when its name was
// written directly); RegisterBackend with the port's number only.
using SerialBackendFactory = std::function<std::unique_ptr<Transport>(int port)>;
void RegisterSerialBackend(const std::string& name, SerialBackendFactory factory);
void UnregisterSerialBackend(const std::string& name);

// Opens a device node exclusively (TIOCEXCL and a non-blocking flock, so that a second
// open fails also for root); nullptr on failure, and then `why` (when given) says why.
std::unique_ptr<Transport> OpenSerialDevice(const std::string& path, PortCheck* why = nullptr);

// CheckPort for a device path.
PortCheck CheckDevice(const std::string& path);

// The steps of opening a device and what a failure at each means to the operator; the open
// and the check share this reading of the system's errors.
enum class OpenStep {
    Open,      // open(2) of the node
    Terminal,  // reading its terminal settings
    Lock,      // the non-blocking flock
    Lines,     // reading the modem lines: a UART slot with no chip behind it answers EIO
};
PortState StateAfterFailure(OpenStep step, int error);

// Line settings of a terminal as last set by whoever configured it (on a pty master: the
// settings the program on the slave side chose). False when they cannot be read.
// A pty keeps speed, stop bits and odd parity, but the kernel drops the parity enable bit, so
// there even parity reads as none.
struct LineSettings {
    std::uint32_t baud = 0;
    Parity parity = Parity::None;
    int stopBits = 1;
    int dataBits = 8;
    bool parityCheck = false;  // INPCK
    bool raw = false;          // no echo, no canonical mode, no translation, no flow control
};
bool ReadLineSettings(int fd, LineSettings& out);

}  // namespace platform
