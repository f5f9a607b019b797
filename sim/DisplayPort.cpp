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

DisplayPort::DisplayPort(Display& display) : displays_{&display} {}

DisplayPort::DisplayPort(std::vector<Display*> displays) : displays_(std::move(displays)) {}

std::int64_t DisplayPort::SilenceUs() const {
    return modbus::FrameSilenceUs(Lead().FramingCode(), Lead().Baud());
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
    return modbus::LineTimeUs(Lead().FramingCode(), Lead().Baud(), 1);
}

void DisplayPort::RunUntil(std::int64_t nowUs) {
    // Bytes are known when their last bit is in: one that began before the silence was over
    // may still be on its way for a character time after it.
    if (!request_.Empty() && lastHeardUs_ + SilenceUs() + CharUs() <= nowUs)
        Serve(lastHeardUs_ + SilenceUs());
    while (!sending_.empty() && sending_.front().untilUs < nowUs) sending_.pop_front();
}

namespace {

// Whether a display's answer says it was not the one asked ("silent: for address 5").
bool NotAddressed(const Answer& answer) {
    return answer.bytes.empty() && answer.reply.rfind("silent: for address", 0) == 0;
}

}  // namespace

std::vector<TimedByte> DisplayPort::Collide(std::vector<std::vector<TimedByte>> answers,
                                            std::int64_t charUs) {
    struct Heard {
        TimedByte byte;
        std::size_t from;
    };
    std::vector<Heard> all;
    for (std::size_t a = 0; a < answers.size(); ++a)
        for (const TimedByte& b : answers[a]) all.push_back({b, a});
    std::stable_sort(all.begin(), all.end(),
                     [](const Heard& x, const Heard& y) { return x.byte.atUs < y.byte.atUs; });
    // Two drivers on the pair within half a character of each other: the receiver makes
    // nothing of either, and takes one garbled character.
    std::vector<TimedByte> line;
    std::vector<std::size_t> lineFrom;  // whose byte each character of `line` began as
    for (const Heard& heard : all) {
        if (!line.empty() && lineFrom.back() != heard.from &&
            heard.byte.atUs - line.back().atUs < charUs / 2) {
            line.back().value = static_cast<std::uint8_t>(line.back().value ^ heard.byte.value ^ 0xA5);
            line.back().atUs = heard.byte.atUs;
            lineFrom.back() = heard.from;
            continue;
        }
        line.push_back(heard.byte);
        lineFrom.push_back(heard.from);
    }
    return line;
}

void DisplayPort::Serve(std::int64_t endUs) {
    // The silence (and so the speed) that ended this request is the one before it is served:
    // a write of the display's own line moves it only for what follows.
    std::vector<Answer> answers;
    answers.reserve(displays_.size());
    for (Display* display : displays_)
        answers.push_back(
            display->Receive(request_.Bytes().data(), request_.Bytes().size(), master_, endUs));
    if (wire_) wire_(request_.Bytes(), firstHeardUs_, lastHeardUs_);
    if (note_) {
        std::string reading = answers.front().request;
        if (request_.Dropped() > 0)
            reading += " (" + std::to_string(request_.Dropped()) +
                       " more bytes dropped: the buffer holds " +
                       std::to_string(RequestBuffer::kCapacity) + ")";
        note_("<-", request_.Bytes(), reading);
    }
    request_.Clear();
    // What each display did, by its address when several share the line.
    const bool several = displays_.size() > 1;
    const auto said = [&](std::size_t i) {
        return several ? "address " + std::to_string(displays_[i]->Address()) + ": " +
                             answers[i].reply
                       : answers[i].reply;
    };
    std::vector<std::size_t> speaking;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (!answers[i].bytes.empty())
            speaking.push_back(i);
        else if (note_ && (!several || !NotAddressed(answers[i])))
            note_("--", {}, said(i));
    }
    if (speaking.empty()) {
        if (note_ && several &&
            std::all_of(answers.begin(), answers.end(), [](const Answer& a) { return NotAddressed(a); }))
            note_("--", {}, "silent: no display on the line has that address");
        return;
    }
    // Answer times count from the request's last byte.
    const std::int64_t base = lastHeardUs_;
    std::vector<std::uint8_t> echoed;
    std::vector<std::vector<TimedByte>> replies;
    std::int64_t startsUs = 0;
    for (std::size_t i : speaking) {
        const Answer& answer = answers[i];
        for (std::size_t k = 0; k < answer.echoed; ++k) {
            // The adapter's echo is on the line while the request goes out.
            const TimedByte at{answer.bytes[k].value, base + answer.bytes[k].atUs};
            if (replies.empty()) {
                outgoing_.insert(std::upper_bound(outgoing_.begin(), outgoing_.end(), at,
                                                  [](const TimedByte& a, const TimedByte& b) {
                                                      return a.atUs < b.atUs;
                                                  }),
                                 at);
                echoed.push_back(at.value);
            }
        }
        if (answer.echoed >= answer.bytes.size()) continue;
        // The display starts sending after its turnaround, not before the silence has ended
        // the request, and not while an earlier answer is still going out.
        const std::int64_t starts = base + answer.bytes[answer.echoed].atUs - answer.charUs;
        std::int64_t earliest = endUs;
        if (!sending_.empty()) earliest = std::max(earliest, sending_.back().untilUs);
        const std::int64_t shift = std::max<std::int64_t>(0, earliest - starts);
        std::vector<TimedByte> reply;
        for (std::size_t k = answer.echoed; k < answer.bytes.size(); ++k)
            reply.push_back({answer.bytes[k].value, base + answer.bytes[k].atUs + shift});
        startsUs = replies.empty() ? starts + shift : std::min(startsUs, starts + shift);
        replies.push_back(std::move(reply));
    }
    std::vector<std::uint8_t> values = echoed;
    if (!replies.empty()) {
        const std::vector<TimedByte> line =
            replies.size() == 1 ? replies.front() : Collide(replies, CharUs());
        for (const TimedByte& byte : line) {
            outgoing_.push_back(byte);
            values.push_back(byte.value);
        }
        sending_.push_back({startsUs, outgoing_.back().atUs});
        if (wire_)
            wire_({values.begin() + static_cast<std::ptrdiff_t>(echoed.size()), values.end()},
                  sending_.back().fromUs, sending_.back().untilUs);
    }
    if (!note_) return;
    if (speaking.size() == 1) {
        note_("->", values, said(speaking.front()));
        return;
    }
    std::string who;
    for (std::size_t i : speaking)
        who += (who.empty() ? "" : ", ") + std::to_string(displays_[i]->Address());
    note_("->", values,
          std::to_string(speaking.size()) + " displays answered at once (addresses " + who +
              "): their replies collide and the master hears garbage");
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
