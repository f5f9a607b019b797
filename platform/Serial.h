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

// Opens port 0..7 as its mapping says, exclusively; nullptr when it cannot be opened.
std::unique_ptr<SerialPort> OpenSerialPort(int port);

// Opens a device node exclusively (TIOCEXCL and a non-blocking flock, so that a second
// open fails also for root); nullptr on failure.
std::unique_ptr<SerialPort> OpenSerialDevice(const std::string& path);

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
