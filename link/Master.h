// A Modbus RTU master for one display on one transport, for programs that move values in and
// out themselves (the command-line companion): no register image, no link settings, no
// message boxes. Unlike the windows' fixed waits, a wait ends as soon as the display's whole
// reply (or its exception to this very request) is there. A line that stays silent for the
// turnaround allowance and one character time has no display on it; once a reply has begun,
// the wait lasts at most the allowance plus the reply's line time (and the line time of
// whatever else came first). Replies to other requests, other devices' frames and noise in
// front of the reply are passed over. Before each request the line is given the silence that
// ends a frame (FrameSilenceUs) after the last byte heard on it.
//
// Through a network gateway the bytes of a reply may stall on the way (a TCP retransmission
// takes 200 ms and more): once anything of the reply has come, the wait lasts until nothing
// more has come for kGatewayQuietMs or the turnaround allowance, whichever is longer. A
// request whose connection closes before any byte of its reply has come is sent once more on
// a new connection (never a broadcast), unless SetResendOnClose(false) said otherwise; a
// Modbus TCP reply from unit 0 or 255 counts as the display's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/Channel.h"
#include "link/Frames.h"
#include "link/Trace.h"
#include "platform/Serial.h"

namespace modbus {

// Interrupted: the caller asked to stop (a signal) before the request went out or while its
// answer was awaited. NotSent: the request did not leave the PC (a gateway that cannot be
// connected again, a device that stopped taking bytes), so nothing of it reached a display.
enum class Result { Ok, PortNotOpen, NoAnswer, BadReply, Exception, Interrupted, NotSent };

struct Outcome {
    Result result = Result::NoAnswer;
    int exceptionCode = 0;  // Exception: the display's code
    // What more is known: why a request was not sent, what was wrong with a gateway's reply.
    std::string detail;
    explicit operator bool() const { return result == Result::Ok; }
};
// "ok", "port not open", "no answer", "bad reply", "exception 2 (illegal data address)",
// "not sent: cannot connect to 192.0.2.7 port 4001: connection refused", with the detail
// after a colon where there is one: "bad reply: reply with transaction id 8, not 7".
std::string Describe(const Outcome& outcome);

// How long a master waits, and the line it works that out from.
struct Timing {
    int framing = 1;  // 0 8n1, 1 8n2, 2 8e1, 3 8o1
    std::uint32_t baud = 9600;
    // Time allowed for the display to start answering, beyond the reply's own line time.
    std::uint32_t turnaroundMs = 250;
};

// How long a reply that has begun may stall through a gateway before it is judged.
inline constexpr std::uint32_t kGatewayQuietMs = 1000;

class Master {
  public:
    // Takes over an open transport and sets it to the timing's line (both queues emptied). A
    // null transport gives a master whose every exchange is PortNotOpen.
    Master(std::unique_ptr<platform::Transport> transport, int address, Timing timing = {});

    bool IsOpen() const { return channel_.IsOpen(); }
    // Whether the transport sets framing and speed itself: a network gateway's serial side
    // keeps its own.
    bool SetsLine() const { return channel_.Capabilities().lineSettings; }
    // Moves to another line on the same transport (the display was told to change, or a scan
    // tries the next one); false when the transport is gone or refused the settings.
    bool Configure(int framing, std::uint32_t baud);
    // Why the transport refused the line it was opened on, when it can tell (a serial server
    // that set another speed); empty when it took it or cannot tell.
    std::string LineRefused() const;
    void SetAddress(int address) { address_ = address; }
    void SetTurnaroundMs(std::uint32_t ms) { timing_.turnaroundMs = ms; }
    // Whether a request whose gateway connection closed before any byte of its reply is sent
    // once more on a new connection; on by default. Off for a request whose repetition would
    // not be the same (the change of the display's own line, which follows the display).
    void SetResendOnClose(bool on) { resendOnClose_ = on; }
    int address() const { return address_; }
    // Asked before each request and at every look while waiting: true ends the exchange at
    // once as Interrupted. None by default.
    void SetStopCheck(std::function<bool()> stop) { stop_ = std::move(stop); }
    const Timing& timing() const { return timing_; }
    // Traces every frame this master's channel exchanges (Channel::SetTrace); none by default.
    void SetTrace(std::shared_ptr<TraceSink> trace) { channel_.SetTrace(std::move(trace)); }

    // One function 3 read of [start, start+count): values get the registers (a 16-bit one
    // zero-extended, a 32-bit one as its pattern; 32-bit from 7500), and are left empty unless
    // the result is Ok. Ok only for a reply from the display's address with a good CRC and all
    // count values in it.
    Outcome ReadBlock(int start, int count, std::vector<std::uint32_t>& values);
    // One function 16 write of values from start (the low 16 bits of each below 7500, the
    // whole pattern from 7500). Ok only for the display's own acknowledgement with a good CRC.
    // At address 0 (broadcast) every display on the line carries it out and none answers:
    // Ok once the request has left.
    // A write that would not carry exactly these values is refused (BadReply, nothing sent):
    // more values than one frame holds (MaxWriteValues), or registers that run out of the
    // register area start lies in.
    Outcome WriteBlock(int start, std::span<const std::uint32_t> values);

    // The request frame the last exchange sent (or tried to send); empty before the first.
    std::span<const std::uint8_t> LastRequest() const {
        return {tx_.data(), static_cast<std::size_t>(txLength_)};
    }

  private:
    std::string lineRefused_;
    // Keeps the line silent for a frame's end since the last byte heard, sends the request in
    // tx_ and waits for its answer; the reply stays in rx_ (rxLength_ bytes).
    Outcome Exchange();
    // The request's send and the wait for its answer, which Exchange closes.
    Outcome Await();
    void KeepSilence();
    bool Stopping() const { return stop_ && stop_(); }
    // Takes what has arrived into heard_; true when anything came.
    bool Listen();
    // Sends the request in tx_; NotSent with the channel's reason when it did not leave whole.
    Outcome SendRequest(std::span<const std::uint8_t> request);

    Channel channel_;
    int address_;
    Timing timing_;
    std::array<std::uint8_t, kFrameBufferSize> tx_{};
    std::array<std::uint8_t, kFrameBufferSize> rx_{};
    int txLength_ = 0;
    long rxLength_ = 0;
    // Everything heard since the request went out, with room for a reply behind noise.
    std::vector<std::uint8_t> heard_;
    std::function<bool()> stop_;
    bool resendOnClose_ = true;
    // When the line was last heard busy (our request leaving, a byte arriving).
    std::int64_t busyUntilUs_ = std::numeric_limits<std::int64_t>::min() / 2;
};

}  // namespace modbus
