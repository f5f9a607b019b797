#include "link/Master.h"

#include <algorithm>
#include <cstddef>

#include "device/Registers.h"
#include "platform/Clock.h"

namespace modbus {

namespace {

std::string DescribeResult(const Outcome& outcome) {
    switch (outcome.result) {
        case Result::Ok:
            return "ok";
        case Result::PortNotOpen:
            return "port not open";
        case Result::NoAnswer:
            return "no answer";
        case Result::BadReply:
            return "bad reply";
        case Result::Interrupted:
            return "interrupted";
        case Result::NotSent:
            return "not sent";
        case Result::Exception:
            return "exception " + std::to_string(outcome.exceptionCode) + " (" +
                   ExceptionName(outcome.exceptionCode) + ")";
    }
    return "?";
}

}  // namespace

std::string Describe(const Outcome& outcome) {
    std::string text = DescribeResult(outcome);
    if (!outcome.detail.empty()) text += ": " + outcome.detail;
    return text;
}

Master::Master(std::unique_ptr<platform::Transport> transport, int address, Timing timing)
    : address_(address), timing_(timing) {
    if (transport) {
        platform::Transport* opened = transport.get();
        if (!channel_.Open(std::move(transport), timing_.framing, timing_.baud))
            lineRefused_ = opened->ConfigureFailure();
    }
    // A master speaks to one display: a Modbus TCP reply from unit 0 or 255 is that display's.
    channel_.SetAnyReplyUnit(true);
}

bool Master::Configure(int framing, std::uint32_t baud) {
    timing_.framing = framing;
    timing_.baud = baud;
    return channel_.Configure(framing, baud);
}

std::string Master::LineRefused() const {
    return lineRefused_;
}

Outcome Master::ReadBlock(int start, int count, std::vector<std::uint32_t>& values) {
    values.clear();
    if (!IsOpen()) return {Result::PortNotOpen, 0, {}};
    txLength_ = BuildReadRequest(tx_, static_cast<std::uint8_t>(address_), start, count);
    const Outcome outcome = Exchange();
    if (!outcome) return outcome;
    std::vector<std::uint32_t> got(static_cast<std::size_t>(std::max(count, 0)));
    if (TakeReadValues({rx_.data(), static_cast<std::size_t>(rxLength_)},
                       static_cast<int>(rxLength_) - 1, device::RegisterWidth(start),
                       got) != count)
        return {Result::BadReply, 0, {}};
    values = std::move(got);
    return outcome;
}

Outcome Master::WriteBlock(int start, std::span<const std::uint32_t> values) {
    if (!IsOpen()) return {Result::PortNotOpen, 0, {}};
    const int width = device::RegisterWidth(start);
    const int count = static_cast<int>(values.size());
    // A frame cut short, or one that runs from one register area into the next, would write
    // other values than the caller's: nothing is sent.
    if (count > MaxWriteValues(width) || !device::InOneArea(start, count)) {
        txLength_ = 0;
        return {Result::BadReply, 0, {}};
    }
    txLength_ = BuildWriteRequest(tx_, static_cast<std::uint8_t>(address_), start, values, width);
    return Exchange();
}

bool Master::Listen() {
    if (channel_.PendingBytes() <= 0) return false;
    std::uint8_t bytes[kFrameBufferSize];
    const long got = channel_.Receive(bytes);
    if (got <= 0) return false;
    // A reply is at most a frame buffer long: what lies further back cannot be part of it.
    constexpr std::size_t kKept = 2 * kFrameBufferSize;
    heard_.insert(heard_.end(), bytes, bytes + got);
    if (heard_.size() > kKept)
        heard_.erase(heard_.begin(), heard_.end() - static_cast<std::ptrdiff_t>(kKept));
    return true;
}

void Master::KeepSilence() {
    const std::int64_t gap = FrameSilenceUs(timing_.framing, timing_.baud);
    // A line that never falls silent (a babbling device) still gets the request after a while.
    const std::int64_t giveUp = platform::MonotonicUs() + 100 * gap;
    for (;;) {
        const std::int64_t now = platform::MonotonicUs();
        // Bytes still arriving (the rest of a reply we stopped waiting for) keep the line busy.
        if (Listen()) busyUntilUs_ = now;
        const std::int64_t quietAt = busyUntilUs_ + gap;
        if (now >= quietAt || now >= giveUp || Stopping()) break;
        platform::Sleep(static_cast<std::uint32_t>((quietAt - now + 999) / 1000));
    }
    heard_.clear();
}

Outcome Master::Exchange() {
    const Outcome outcome = Await();
    channel_.WaitEnded();
    return outcome;
}

Outcome Master::SendRequest(std::span<const std::uint8_t> request) {
    const long sent = channel_.Send(request);
    if (sent == static_cast<long>(request.size())) return {Result::Ok, 0, {}};
    return {Result::NotSent, 0, channel_.SendFailure()};
}

Outcome Master::Await() {
    const std::span<const std::uint8_t> request{tx_.data(), static_cast<std::size_t>(txLength_)};
    KeepSilence();
    if (Stopping()) return {Result::Interrupted, 0, {}};
    if (Outcome sending = SendRequest(request); !sending) return sending;
    std::int64_t sent = platform::MonotonicUs();
    busyUntilUs_ = sent;
    rxLength_ = 0;
    if (request[0] == 0) return {Result::Ok, 0, {}};  // a broadcast: nobody answers

    const std::size_t complete = static_cast<std::size_t>(ReplyLengthFor(request));
    const std::int64_t allowance = std::int64_t{timing_.turnaroundMs} * 1000;
    const auto lineTime = [this](std::size_t bytes) {
        return LineTimeUs(timing_.framing, timing_.baud, bytes);
    };
    const bool gateway = channel_.Capabilities().network;
    // Through a gateway the request is still to cross its serial line when the write returns,
    // and one that stores and forwards (Modbus TCP) hands on the reply only once it is whole.
    const std::int64_t carried = gateway ? lineTime(request.size()) + lineTime(complete) : 0;
    // A reply that has begun through a gateway may stall this long between its bytes.
    const std::int64_t quiet =
        std::max<std::int64_t>(allowance, std::int64_t{kGatewayQuietMs} * 1000);
    // No first byte within the allowance and one character time: nobody is answering.
    std::int64_t silentUntil = sent + allowance + lineTime(1) + carried;
    bool resent = !resendOnClose_;
    // What went wrong with a reply through a gateway: what the transport found wrong with one it
    // threw away, else a reply begun and never whole, else none.
    const auto judged = [this](bool begun, std::string detail) -> Outcome {
        if (std::string fault = channel_.ReplyFault(); !fault.empty())
            return {Result::BadReply, 0, std::move(fault)};
        return {begun ? Result::BadReply : Result::NoAnswer, 0, std::move(detail)};
    };
    for (;;) {
        if (Listen()) busyUntilUs_ = platform::MonotonicUs();
        const ReplyMatch match = FindReply(heard_, request);
        if (match.found) {
            std::copy_n(heard_.begin() + static_cast<std::ptrdiff_t>(match.offset), match.length,
                        rx_.begin());
            rxLength_ = static_cast<long>(match.length);
            if (match.exceptionCode != 0) return {Result::Exception, match.exceptionCode, {}};
            return {Result::Ok, 0, {}};
        }
        if (Stopping()) return {Result::Interrupted, 0, {}};
        const std::int64_t now = platform::MonotonicUs();
        if (!gateway) {
            if (heard_.empty()) {
                if (now >= silentUntil) return {Result::NoAnswer, 0, {}};
            } else {
                // The reply has begun: the whole of it, behind whatever else came first.
                const std::size_t extra = std::min<std::size_t>(
                    heard_.size() > complete ? heard_.size() - complete : 0, kFrameBufferSize);
                if (now >= sent + allowance + carried + lineTime(complete) + lineTime(extra))
                    return {Result::BadReply, 0, {}};
            }
            platform::Sleep(1);
            continue;
        }
        // Anything off the connection since the request, a reply held back until whole too.
        const std::int64_t heardAt = std::max(heard_.empty() ? 0 : busyUntilUs_,
                                              channel_.LastHeardUs());
        const bool begun = !heard_.empty() || heardAt > sent;
        if (channel_.ConnectionLost()) {
            if (!begun && !resent) {
                // Closed before the request could be answered (a gateway that closes after each
                // reply, or when idle): once more on a new connection.
                resent = true;
                if (Outcome sending = SendRequest(request); !sending) return sending;
                sent = platform::MonotonicUs();
                busyUntilUs_ = sent;
                silentUntil = sent + allowance + lineTime(1) + carried;
                continue;
            }
            return judged(begun, begun ? "the connection dropped during the reply"
                                       : "the gateway closed the connection before answering");
        }
        if (begun ? now >= heardAt + quiet : now >= silentUntil) return judged(begun, {});
        platform::Sleep(1);
    }
}

}  // namespace modbus
