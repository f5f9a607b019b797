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
#include <functional>
#include <span>
#include <string>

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
    bool network = false;      // a network connection, which may drop and is made again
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
    // True when a connection that was there has gone meanwhile (a gateway's): what the
    // transport still holds is all that will come until the next write connects again. A
    // serial port has no connection to lose.
    virtual bool ConnectionLost() { return false; }
    // True when the device itself has gone (a USB adapter pulled out, a pty whose other side
    // closed, the in-process line removed): nothing will come through this transport again, and
    // the device, when it is back, must be opened anew.
    virtual bool DeviceGone() { return false; }
    // Why the last Configure returned false, when the transport can tell ("the serial server
    // set 19200 bit/s, not 9600"); empty otherwise.
    virtual std::string ConfigureFailure() const { return {}; }
    // Why the last Write took nothing ("cannot connect to 192.0.2.7 port 4001: connection
    // refused"); empty when the transport cannot tell.
    virtual std::string WriteFailure() const { return {}; }
    // When (MonotonicUs) the transport last took bytes off its connection, whether or not they
    // are waiting yet: a Modbus TCP gateway holds a reply back until it is whole. 0 when it
    // cannot tell (a serial port: what it took is waiting).
    virtual std::int64_t LastHeardUs() { return 0; }
    // What was wrong with the last reply the transport threw away since the last Write ("reply
    // with transaction id 8, not 7", "MBAP length 0"); empty when it threw none away.
    virtual std::string ReplyFault() { return {}; }
    // Frames that cross the connection in another form than RTU (Modbus TCP), as they went:
    // `wire` the bytes on the connection, `rtu` the frame in RTU form (empty when the wire
    // bytes hold none), `trouble` what is wrong with one thrown away. True when the transport
    // carries such frames and will call it; none (the default) costs nothing.
    using WireTap = std::function<void(bool sent, std::span<const std::uint8_t> wire,
                                       std::span<const std::uint8_t> rtu,
                                       const std::string& trouble)>;
    virtual bool SetWireTap(WireTap tap) {
        (void)tap;
        return false;
    }
    // For a master that talks to one display and takes a Modbus TCP reply from unit 0 or 255
    // for that display's (many Modbus TCP devices answer so). Off by default: a reply from any
    // other unit than the request's is then thrown away, and named by ReplyFault.
    virtual void SetAnyReplyUnit(bool on) { (void)on; }
    // Waits until input is waiting, or `us` microseconds have passed, or a signal came; true
    // when input is waiting (or the device has gone, so that a Read says so). For a listener
    // that has nothing to send; an exchange keeps its own waits. Looks every millisecond on
    // the current clock unless the transport can wait for its device.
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
