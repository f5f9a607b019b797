#include "link/Channel.h"

#include <algorithm>
#include <array>

#include "link/Frames.h"

namespace modbus {

Channel::Channel(std::unique_ptr<platform::Transport> port) : port_(std::move(port)) {}

bool Channel::Open(std::unique_ptr<platform::Transport> port, int framing, std::uint32_t baud) {
    port_ = std::move(port);
    TapWire();
    if (port_) port_->SetAnyReplyUnit(anyUnit_);
    return Configure(framing, baud);
}

void Channel::TapWire() {
    wire_ = false;
    if (!port_) return;
    if (!trace_) {
        port_->SetWireTap(nullptr);
        return;
    }
    wire_ = port_->SetWireTap([trace = trace_](bool sent, std::span<const std::uint8_t> wire,
                                                std::span<const std::uint8_t> rtu,
                                                const std::string& trouble) {
        trace->Wire(sent, wire, rtu, trouble);
    });
}

bool Channel::Configure(int framing, std::uint32_t baud) {
    if (!port_) return false;
    const bool configured = port_->Configure(SettingsForFraming(framing, baud));
    // Whatever was queued belongs to the line as it was.
    PurgeInput(true);
    return configured;
}

void Channel::Close() {
    if (port_ && trace_) {
        if (TraceSink* trace = RtuTrace()) trace->Purged(TakeWaiting());
    }
    port_.reset();
    wire_ = false;
    ForgetReceived();
}

void Channel::ForgetReceived() {
    echo_.clear();
    held_.clear();
}

std::vector<std::uint8_t> Channel::TakeWaiting() {
    std::vector<std::uint8_t> taken = held_;
    std::uint8_t bytes[kFrameBufferSize];
    for (long waiting = port_->BytesWaiting(); waiting > 0;) {
        const long got =
            port_->Read(bytes, static_cast<std::size_t>(std::min<long>(waiting, sizeof bytes)));
        if (got <= 0) break;
        taken.insert(taken.end(), bytes, bytes + got);
        waiting -= got;
    }
    held_.clear();
    return taken;
}

void Channel::PurgeInput(bool output) {
    if (trace_) {
        // What the purge would drop is read off first, so the trace shows it; the purge after
        // it still drops whatever arrives meanwhile.
        std::vector<std::uint8_t> dropped = TakeWaiting();
        if (TraceSink* trace = RtuTrace()) trace->Purged(dropped);
    }
    port_->Purge(true, output);
    ForgetReceived();
}

long Channel::Send(std::span<const std::uint8_t> frame) {
    sendFailure_.clear();
    if (!port_) {
        sendFailure_ = "the port is not open";
        return 0;
    }
    const long length = static_cast<long>(frame.size());
    // Whatever is still queued (a late reply, an acknowledgement nobody read) belongs to an
    // earlier request; left there it would be read as part of this request's reply.
    PurgeInput(false);
    port_->SetRts(true);
    long written = port_->Write(frame.data(), frame.size());
    if (written < 0) {
        sendFailure_ = port_->WriteFailure();
        if (sendFailure_.empty()) sendFailure_ = "the port did not take the frame";
    } else if (written < length) {
        sendFailure_ = "the port took " + std::to_string(written) + " of the frame's " +
                       std::to_string(length) + " bytes";
    } else if (!port_->WaitTransmitted()) {
        // A device that stops taking bytes fails the frame at its deadline; what it still
        // holds of it must not go out later.
        sendFailure_ = "the frame did not leave the port in time";
        written = 0;
    }
    if (written < length) port_->Purge(false, true);
    port_->SetRts(false);
    if (written <= 0) return 0;
    if (TraceSink* trace = RtuTrace()) trace->Sent(frame.first(static_cast<std::size_t>(written)));
    echo_.assign(frame.begin(), frame.begin() + written);
    return written;
}

void Channel::Hold(std::size_t n) {
    while (held_.size() < n) {
        const long waiting = port_->BytesWaiting();
        if (waiting <= 0) return;
        std::uint8_t bytes[kFrameBufferSize];
        const std::size_t want = std::min<std::size_t>(
            {n - held_.size(), static_cast<std::size_t>(waiting), sizeof bytes});
        const long got = port_->Read(bytes, want);
        if (got <= 0) return;
        held_.insert(held_.end(), bytes, bytes + got);
    }
}

void Channel::SkipEcho() {
    if (echo_.empty()) return;
    Hold(echo_.size());
    const std::size_t seen = std::min(held_.size(), echo_.size());
    if (!std::equal(held_.begin(), held_.begin() + static_cast<long>(seen), echo_.begin())) {
        echo_.clear();  // not our request: a reply
        return;
    }
    if (seen < echo_.size()) return;  // so far like our request: look again when more is there
    if (TraceSink* trace = RtuTrace()) trace->Echoed({held_.data(), seen});
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(seen));
    echo_.clear();
}

long Channel::PendingBytes() {
    if (!port_) return 0;
    SkipEcho();
    const long waiting = std::max(port_->BytesWaiting(), 0L);
    return static_cast<long>(held_.size()) + waiting;
}

const std::uint8_t* Channel::PeekReceived(std::size_t n) {
    if (!port_) return nullptr;
    SkipEcho();
    Hold(n);
    return held_.size() >= n ? held_.data() : nullptr;
}

long Channel::Receive(std::span<std::uint8_t> into) {
    if (!port_) return 0;
    SkipEcho();
    const long capacity = static_cast<long>(into.size());
    const long waiting = std::max(port_->BytesWaiting(), 0L);
    if (held_.empty() && waiting == 0) return 0;
    long n = std::min(static_cast<long>(held_.size()), capacity);
    std::copy_n(held_.begin(), n, into.begin());
    held_.clear();
    long fromPort = 0;
    if (n < capacity && waiting > 0) {
        fromPort = std::max(
            port_->Read(into.data() + n, static_cast<std::size_t>(std::min(waiting, capacity - n))),
            0L);
        n += fromPort;
    }
    if (n == 0) return 0;
    TraceSink* const trace = RtuTrace();
    if (trace) trace->Received(into.first(static_cast<std::size_t>(n)));
    // A burst larger than the buffer cannot be a reply of ours: drop the rest of it.
    std::array<std::uint8_t, 256> scratch;
    for (long rest = waiting - fromPort; rest > 0;) {
        const long got = port_->Read(
            scratch.data(), static_cast<std::size_t>(std::min<long>(rest, scratch.size())));
        if (got <= 0) break;
        if (trace) trace->Received({scratch.data(), static_cast<std::size_t>(got)});
        rest -= got;
    }
    return n;
}

}  // namespace modbus
