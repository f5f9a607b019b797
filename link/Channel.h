// One master's end of a Modbus RTU line over a transport it owns: a request goes out with the
// input emptied first and RTS raised around it, and what comes back is counted, looked at and
// read with our own echo left out. No process-wide state: every link or master has its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/Trace.h"
#include "platform/Serial.h"

namespace modbus {

class Channel {
  public:
    Channel() = default;
    // Takes over an open transport as it is (no settings, no purge).
    explicit Channel(std::unique_ptr<platform::Transport> port);
    Channel(Channel&&) = default;
    Channel& operator=(Channel&&) = default;

    // Takes over an open transport (closing the one it had), sets the line of the framing code
    // at the speed, and empties both queues. A transport that refuses a setting is kept all
    // the same; the result says whether it took the settings.
    bool Open(std::unique_ptr<platform::Transport> port, int framing, std::uint32_t baud);
    // The same on the transport it has: a new line, both queues emptied; false without one.
    bool Configure(int framing, std::uint32_t baud);
    // Releases the transport; a trace is shown what was still waiting.
    void Close();
    bool IsOpen() const { return port_ != nullptr; }
    // The transport's connection went (a gateway dropped it); false for a serial port.
    bool ConnectionLost() { return port_ && port_->ConnectionLost(); }
    // The transport's device has gone (an adapter pulled out); false without a transport.
    bool DeviceGone() { return port_ && port_->DeviceGone(); }
    // The serial parts the transport has (a gateway has none); a serial port's without one.
    platform::TransportCapabilities Capabilities() const {
        return port_ ? port_->Capabilities() : platform::TransportCapabilities{};
    }
    // When the transport last took bytes off its connection, a reply held back included (0
    // when it cannot tell).
    std::int64_t LastHeardUs() { return port_ ? port_->LastHeardUs() : 0; }
    // What was wrong with a reply the transport threw away since the last request; "" when none.
    std::string ReplyFault() { return port_ ? port_->ReplyFault() : std::string(); }
    // A Modbus TCP reply from unit 0 or 255 counts as the display's (Transport::SetAnyReplyUnit).
    void SetAnyReplyUnit(bool on) {
        anyUnit_ = on;
        if (port_) port_->SetAnyReplyUnit(on);
    }

    // Sends a frame: bytes still queued for input are discarded first, RTS is raised before
    // the write and lowered after the frame has left. The number of bytes written; 0 without a
    // transport or when the frame did not get out in time (its rest is then purged from the
    // output, so nothing of it goes out later), and SendFailure then says why.
    long Send(std::span<const std::uint8_t> frame);
    // Why the last Send put no whole frame on its way: "cannot connect to 192.0.2.7 port 4001:
    // connection refused", "the frame did not leave the port in time".
    const std::string& SendFailure() const { return sendFailure_; }

    // The three below skip our own transmission: an adapter that hears itself puts the request
    // in front of the reply, and bytes after a request that begin with exactly that request are
    // dropped before they are counted or read. Bytes that only begin like the request (a
    // write's acknowledgement repeats its first six bytes) are left as they are.

    // Received bytes waiting; 0 without a transport.
    long PendingBytes();
    // The first n bytes that have arrived, left waiting; nullptr when fewer are there.
    const std::uint8_t* PeekReceived(std::size_t n);
    // Reads what is waiting into `into`, at most its size; the rest of a larger burst is read
    // and dropped (it cannot be a reply of ours). The number of bytes put there; 0 when
    // nothing was waiting.
    long Receive(std::span<std::uint8_t> into);

    // Tells `trace` every frame sent, every byte read, echoed or purged, from now on; none
    // (nullptr, the default) costs nothing. Kept across Open and Close.
    // Over Modbus TCP the trace sees the frames as they crossed the connection (TraceSink::Wire)
    // instead of the RTU bytes the link reads.
    void SetTrace(std::shared_ptr<TraceSink> trace) {
        trace_ = std::move(trace);
        TapWire();
    }
    // The master stopped waiting for the answer to its last request: what comes now is late.
    void WaitEnded() {
        if (trace_) trace_->WaitEnded();
    }
    // The master leaves the answer to its last request unread on purpose: the trace names it
    // so when it is thrown away, instead of calling it late.
    void LeaveUnread() {
        if (trace_) trace_->LeftUnread();
    }

  private:
    void ForgetReceived();
    // Reads off what is held and waiting, for a trace to be shown what is dropped.
    std::vector<std::uint8_t> TakeWaiting();
    // Empties the input (and the output when asked); a trace is shown what that throws away.
    void PurgeInput(bool output);
    // Takes bytes off the port until `held_` holds n of them or nothing more is waiting.
    void Hold(std::size_t n);
    void SkipEcho();
    // Hands the transport's frames in their own form to the trace, when it has such.
    void TapWire();
    // The trace of RTU bytes: none where the trace sees the wire's own frames.
    TraceSink* RtuTrace() const { return wire_ ? nullptr : trace_.get(); }

    std::unique_ptr<platform::Transport> port_;
    // The last request sent, until the bytes after it have shown whether they are its echo.
    std::vector<std::uint8_t> echo_;
    // Bytes taken off the port to compare them with the echo, not yet read; they come first.
    std::vector<std::uint8_t> held_;
    std::shared_ptr<TraceSink> trace_;
    bool wire_ = false;  // the transport hands the trace its frames in their own form
    bool anyUnit_ = false;
    std::string sendFailure_;
};

}  // namespace modbus
