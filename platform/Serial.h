// The serial port as the link needs it, behind one small interface so that a device node
// (termios) and the in-process simulated display are interchangeable.
//
// No operation throws and none blocks waiting for input: a failure is a return value, and a
// device that vanished (USB adapter unplugged) makes every call return its failure value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class Parity { None, Even, Odd };

// Line settings of an open port. Data bits are always 8.
struct SerialSettings {
    std::uint32_t baud = 9600;
    // When false, parity and stop bits stay as the device reported them.
    bool setFraming = true;
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Raw 8-bit framing with parity checking on, receiver on, modem lines ignored, no flow
    // control, DTR off, RS-485 direction control requested. False when the device refused.
    virtual bool Configure(const SerialSettings& settings) = 0;
    virtual bool SetRts(bool on) = 0;
    // Writes all bytes, blocking; returns the number written, or -1.
    virtual long Write(const std::uint8_t* data, std::size_t length) = 0;
    // Blocks until the last written byte has left the transmitter.
    virtual bool WaitTransmitted() = 0;
    // Number of received bytes waiting; -1 when the device cannot be asked.
    virtual long BytesWaiting() = 0;
    // Reads at most length bytes that are already waiting; never waits. -1 on failure.
    virtual long Read(std::uint8_t* data, std::size_t length) = 0;
    // Discards what is queued for input and/or output.
    virtual bool Purge(bool input, bool output) = 0;
};

// Number of ports the operator can pick: COM1..COM8.
inline constexpr int kPortCount = 8;

// What port (0..7) stands for: the environment variable HT527X_COM1..HT527X_COM8 when set,
// else /dev/ttyS0../dev/ttyS7. Empty for a port outside 0..7.
std::string PortMapping(int port);

// A backend that a mapping value may name instead of a device path (e.g. "sim").
using SerialBackendFactory = std::function<std::unique_ptr<SerialPort>(int port)>;
void RegisterSerialBackend(const std::string& name, SerialBackendFactory factory);
void UnregisterSerialBackend(const std::string& name);

// Why a port can or cannot be opened, in the terms an operator can act on.
enum class PortState {
    Ready,             // opens
    NoDevice,          // no such device node, no hardware behind it, or no such backend
    PermissionDenied,  // the account may not open the device
    Busy,              // another program (or another copy of this one) holds it
    NotSerial,         // the path is no terminal
    Failed,            // any other reason; `error` holds the system's
};

struct PortCheck {
    std::string device;  // what the port maps to: a path or a backend name
    PortState state = PortState::Failed;
    int error = 0;                   // errno of the call that failed; 0 without one
    std::string group;               // PermissionDenied: the group owning the device
    std::string owner;               // PermissionDenied: the user owning the device
    bool groupMayOpen = false;       // PermissionDenied: the group has read and write
    bool inGroupNotSession = false;  // PermissionDenied: listed in the group, yet this
                                     // process does not have it (no new login since)
    int holderPid = 0;               // Busy: who holds the lock, when the kernel says
    std::string holderName;          // Busy: that process's name
};

// Opens port 0..7 as its mapping says, exclusively; nullptr when it cannot be opened, and
// then one line on standard error names the port, the device and the reason.
std::unique_ptr<SerialPort> OpenSerialPort(int port);

// Why the last OpenSerialPort that failed did fail (state Failed before any has).
PortCheck LastOpenFailure();

// Tries port 0..7 as OpenSerialPort would and closes it again at once, without taking the
// device over (no TIOCEXCL). A backend name such as "sim" is Ready when it is registered. A
// port this very program holds open reads as Busy with holderPid == getpid().
PortCheck CheckPort(int port);

// The same for a device path.
PortCheck CheckDevice(const std::string& path);

// The check in plain words, one line without a full stop: "ready", "no such device",
// "permission denied: the account must be in group 'dialout', which owns /dev/ttyUSB0",
// "in use by another program (minicom, pid 812)".
std::string DescribePortCheck(const PortCheck& check);

// Opens a device node exclusively (TIOCEXCL and a non-blocking flock, so that a second
// open fails also for root); nullptr on failure, and then `why` (when given) says why.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path, PortCheck* why = nullptr);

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
