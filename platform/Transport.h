// What the link drives: one small interface that every way of reaching a display implements
// (a serial device through termios, the in-process simulated display, a network gateway in
// Gateway.h, later a Win32 COM port), so that nothing above platform/ knows which one it has.
//
// No operation throws and none blocks waiting for input: a failure is a return value, and a
// transport whose device vanished (USB adapter unplugged, connection dropped) makes every call
// return its failure value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Clock.h"

namespace platform {

enum class Parity { None, Even, Odd };

// Line settings of an open port. Data bits are always 8.
struct SerialSettings {
    std::uint32_t baud = 9600;
    // When false, parity and stop bits stay as the device reported them.
    bool setFraming = true;
    Parity parity = Parity::None;
    int stopBits = 1;  // 1 or 2
    // A listener beside the master (a second adapter on the pair): the port never drives the
    // line, so no RS-485 direction control, and RTS and DTR stay low.
    bool listenOnly = false;
};

// The parts of a serial port that a transport may lack. A transport without one of them
// still accepts its calls and does nothing: Configure without line settings returns true and
// changes nothing (a gateway keeps its own line settings), SetRts without RTS returns true.
struct TransportCapabilities {
    bool lineSettings = true;  // Configure sets framing and speed
    bool rts = true;           // SetRts drives a direction line
    bool exclusive = true;     // while open, no other program (nor copy of this one) gets it
};

class Transport {
  public:
    virtual ~Transport() = default;
    // Which serial parts this transport has; a serial port has them all.
    virtual TransportCapabilities Capabilities() const { return {}; }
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
    // Waits until input is waiting, or `us` microseconds have passed, or a signal came; true
    // when input is waiting (or the device has gone, so that a Read says so). For a listener
    // that has nothing to send; an exchange keeps its own waits. Looks every millisecond on
    // the current clock unless the transport can wait for its device.
    // True when a connection that was there has gone meanwhile (a gateway's): what the
    // transport still holds is all that will come until the next write connects again. A
    // serial port has no connection to lose.
    virtual bool ConnectionLost() { return false; }
    virtual bool WaitForInput(std::uint32_t us) {
        const std::int64_t until = platform::MonotonicUs() + us;
        for (;;) {
            if (BytesWaiting() != 0) return true;
            if (platform::MonotonicUs() >= until) return false;
            platform::Sleep(1);
        }
    }
};

}  // namespace platform
