#include "link/Master.h"

#include <algorithm>

#include "device/Registers.h"
#include "platform/Clock.h"

namespace modbus {

std::string Describe(const Outcome& outcome) {
    switch (outcome.result) {
        case Result::Ok:
            return "ok";
        case Result::PortNotOpen:
            return "port not open";
        case Result::NoAnswer:
            return "no answer";
        case Result::BadReply:
            return "bad reply";
        case Result::Exception:
            return "exception " + std::to_string(outcome.exceptionCode) + " (" +
                   ExceptionName(outcome.exceptionCode) + ")";
    }
    return "?";
}

Master::Master(std::unique_ptr<platform::Transport> transport, int address, Timing timing)
    : address_(address), timing_(timing) {
    if (transport) channel_.Open(std::move(transport), timing_.framing, timing_.baud);
}

bool Master::Configure(int framing, std::uint32_t baud) {
    timing_.framing = framing;
    timing_.baud = baud;
    return channel_.Configure(framing, baud);
}

Outcome Master::ReadBlock(int start, int count, std::vector<std::uint32_t>& values) {
    values.clear();
    if (!IsOpen()) return {Result::PortNotOpen, 0};
    txLength_ = BuildReadRequest(tx_, static_cast<std::uint8_t>(address_), start, count);
    const int lastIndex = ExpectedReplyLength(count, device::BlockType(start));
    const Outcome outcome = Exchange(kReadHoldingRegisters, lastIndex + 1);
    if (!outcome) return outcome;
    std::vector<std::uint32_t> got(static_cast<std::size_t>(std::max(count, 0)));
    if (TakeReadValues({rx_.data(), static_cast<std::size_t>(rxLength_)}, lastIndex,
                       device::RegisterWidth(start), got) != count)
        return {Result::BadReply, 0};
    values = std::move(got);
    return outcome;
}

Outcome Master::WriteBlock(int start, std::span<const std::uint32_t> values) {
    if (!IsOpen()) return {Result::PortNotOpen, 0};
    const int width = device::RegisterWidth(start);
    const int count = static_cast<int>(values.size());
    // A frame cut short, or one that runs from one register area into the next, would write
    // other values than the caller's: nothing is sent.
    if (count > MaxWriteValues(width) || !device::InOneArea(start, count)) {
        txLength_ = 0;
        return {Result::BadReply, 0};
    }
    txLength_ = BuildWriteRequest(tx_, static_cast<std::uint8_t>(address_), start, values, width);
    return Exchange(kWriteMultipleRegisters, kWriteReplyLength);
}

Outcome Master::Exchange(Function function, int complete) {
    channel_.Send({tx_.data(), static_cast<std::size_t>(txLength_)});
    AwaitReply(complete);
    if (channel_.PendingBytes() == 0) return {Result::NoAnswer, 0};
    rxLength_ = channel_.Receive(rx_);
    const int check = CheckReply({rx_.data(), static_cast<std::size_t>(rxLength_)},
                                 static_cast<std::uint8_t>(address_));
    if (check == function) return {Result::Ok, 0};
    if (check < -1) return {Result::Exception, -check};
    // The check's -1 stands both for another function and for exception code 1.
    if (check == -1 && rx_[1] == (kExceptionFlag | function))
        return {Result::Exception, kIllegalFunction};
    return {Result::BadReply, 0};
}

void Master::AwaitReply(int complete) {
    const std::int64_t until =
        platform::MonotonicUs() +
        LineTimeUs(timing_.framing, timing_.baud, static_cast<std::size_t>(complete)) +
        std::int64_t{timing_.turnaroundMs} * 1000;
    for (;;) {
        const long arrived = channel_.PendingBytes();
        if (arrived >= complete) return;
        // An exception reply is complete at five bytes, whatever was asked for.
        if (arrived >= kExceptionReplyLength) {
            const std::uint8_t* head = channel_.PeekReceived(2);
            if (head && (head[1] & kExceptionFlag)) return;
        }
        if (platform::MonotonicUs() >= until) return;
        platform::Sleep(1);
    }
}

}  // namespace modbus
