#include "sim/DisplayPort.h"

#include <algorithm>

#include "link/Frames.h"

namespace sim {

bool RequestBuffer::Add(const std::uint8_t* data, std::size_t length) {
    if (bytes_.capacity() < kCapacity) bytes_.reserve(kCapacity);
    const std::size_t taken = std::min(kCapacity - bytes_.size(), length);
    bytes_.insert(bytes_.end(), data, data + taken);
    const bool firstDropped = dropped_ == 0 && taken < length;
    dropped_ += length - taken;
    return firstDropped;
}

void RequestBuffer::Clear() {
    bytes_.clear();
    dropped_ = 0;
}

DisplayPort::DisplayPort(Display& display) : display_(display) {}

std::int64_t DisplayPort::SilenceUs() const {
    return modbus::FrameSilenceUs(display_.FramingCode(), display_.Baud());
}

bool DisplayPort::Sending(std::int64_t atUs) const {
    return std::any_of(sending_.begin(), sending_.end(),
                       [atUs](const Span& s) { return s.fromUs <= atUs && atUs <= s.untilUs; });
}

void DisplayPort::Hear(const std::uint8_t* data, std::size_t length, std::int64_t atUs,
                       const MasterLine& master) {
    if (length == 0) return;
    RunUntil(atUs);
    // A byte that began before the silence was over belongs to the request being gathered.
    if (!request_.Empty() && atUs - CharUs() >= lastHeardUs_ + SilenceUs())
        Serve(lastHeardUs_ + SilenceUs());
    if (Sending(atUs)) {
        // Its receiver is off while it drives the line: these never reach the display.
        if (note_)
            note_("!!", std::vector<std::uint8_t>(data, data + length),
                  std::to_string(length) + " bytes lost: they came while the display was sending");
        return;
    }
    master_ = master;
    // A master's bytes begin when its first ones come (a pty hands a request over at once).
    if (request_.Empty()) firstHeardUs_ = atUs - CharUs();
    if (request_.Add(data, length) && note_)
        note_("!!", {},
              "request buffer full at " + std::to_string(RequestBuffer::kCapacity) +
                  " bytes: dropping what follows until the line falls silent");
    lastHeardUs_ = atUs;
}

std::int64_t DisplayPort::CharUs() const {
    return modbus::LineTimeUs(display_.FramingCode(), display_.Baud(), 1);
}

void DisplayPort::RunUntil(std::int64_t nowUs) {
    // Bytes are known when their last bit is in: one that began before the silence was over
    // may still be on its way for a character time after it.
    if (!request_.Empty() && lastHeardUs_ + SilenceUs() + CharUs() <= nowUs)
        Serve(lastHeardUs_ + SilenceUs());
    while (!sending_.empty() && sending_.front().untilUs < nowUs) sending_.pop_front();
}

void DisplayPort::Serve(std::int64_t endUs) {
    // The silence (and so the speed) that ended this request is the one before it is served:
    // a write of the display's own line moves it only for what follows.
    const Answer answer = display_.Receive(request_.Bytes().data(), request_.Bytes().size(),
                                           master_, endUs);
    if (wire_) wire_(request_.Bytes(), firstHeardUs_, lastHeardUs_);
    if (note_) {
        std::string reading = answer.request;
        if (request_.Dropped() > 0)
            reading += " (" + std::to_string(request_.Dropped()) +
                       " more bytes dropped: the buffer holds " +
                       std::to_string(RequestBuffer::kCapacity) + ")";
        note_("<-", request_.Bytes(), reading);
    }
    request_.Clear();
    if (answer.bytes.empty()) {
        if (note_) note_("--", {}, answer.reply);
        return;
    }
    // Answer times count from the request's last byte.
    const std::int64_t base = lastHeardUs_;
    std::vector<std::uint8_t> values;
    for (std::size_t i = 0; i < answer.echoed; ++i) {
        // The adapter's echo is on the line while the request goes out.
        const TimedByte at{answer.bytes[i].value, base + answer.bytes[i].atUs};
        outgoing_.insert(std::upper_bound(outgoing_.begin(), outgoing_.end(), at,
                                          [](const TimedByte& a, const TimedByte& b) {
                                              return a.atUs < b.atUs;
                                          }),
                         at);
        values.push_back(at.value);
    }
    if (answer.echoed < answer.bytes.size()) {
        // The display starts sending after its turnaround, not before the silence has ended
        // the request, and not while an earlier answer is still going out.
        const std::int64_t starts = base + answer.bytes[answer.echoed].atUs - answer.charUs;
        std::int64_t earliest = endUs;
        if (!sending_.empty()) earliest = std::max(earliest, sending_.back().untilUs);
        const std::int64_t shift = std::max<std::int64_t>(0, earliest - starts);
        for (std::size_t i = answer.echoed; i < answer.bytes.size(); ++i) {
            outgoing_.push_back({answer.bytes[i].value, base + answer.bytes[i].atUs + shift});
            values.push_back(answer.bytes[i].value);
        }
        sending_.push_back({starts + shift, outgoing_.back().atUs});
        if (wire_)
            wire_({values.begin() + static_cast<std::ptrdiff_t>(answer.echoed), values.end()},
                  sending_.back().fromUs, sending_.back().untilUs);
    }
    if (note_) note_("->", values, answer.reply);
}

std::optional<std::int64_t> DisplayPort::NextEventUs() const {
    std::optional<std::int64_t> next;
    if (!request_.Empty()) next = lastHeardUs_ + SilenceUs() + CharUs();
    if (!outgoing_.empty() && (!next || outgoing_.front().atUs < *next))
        next = outgoing_.front().atUs;
    return next;
}

std::size_t DisplayPort::Due(std::int64_t nowUs) const {
    return DueBy(outgoing_, nowUs);
}

std::size_t DisplayPort::Take(std::int64_t nowUs, std::uint8_t* into, std::size_t length) {
    return TakeDue(outgoing_, nowUs, into, length);
}

void DisplayPort::DropDue(std::int64_t nowUs) {
    while (!outgoing_.empty() && outgoing_.front().atUs <= nowUs) outgoing_.pop_front();
}

void DisplayPort::EndRequest() {
    if (!request_.Empty()) RunUntil(lastHeardUs_ + SilenceUs() + CharUs());
}

void DisplayPort::Reset() {
    request_.Clear();
    outgoing_.clear();
    sending_.clear();
}

}  // namespace sim
