#include "link/Monitor.h"

#include <algorithm>
#include <cstdio>

#include "link/Frames.h"
#include "link/Trace.h"

namespace modbus {

namespace {

using Bytes = std::span<const std::uint8_t>;

// How far a host's read times may stray from the line's (scheduling, an adapter's transfer
// every millisecond).
constexpr std::int64_t kReadJitterUs = 1000;

// The highest address a display may have; 0 is every display (a broadcast).
constexpr int kHighestAddress = 247;

// An RTU frame is at most 256 bytes: bytes gathered beyond that without a silence (a wrong
// speed on a busy line) are noise, reported as such, and the gathering starts again, so that
// the work per byte stays bounded however long the line stays busy.
constexpr std::size_t kLongestFrame = 256;

// The length of the first whole frame at the start of `bytes` that is shorter than all of
// them, or 0: the sign of two frames with too short a silence between them.
std::size_t LeadingFrame(Bytes bytes) {
    for (std::size_t length = 4; length < bytes.size(); ++length)
        if (IsWholeFrame(bytes.first(length))) return length;
    return 0;
}

std::string Milliseconds(std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(us) / 1000.0);
    return text;
}

}  // namespace

bool IsWholeFrame(Bytes b) {
    if (b.size() < 4 || !GoodCrc(b)) return false;
    if (LooksLikeRequest(b)) return true;
    if (b[1] & kExceptionFlag) return b.size() == kExceptionReplyLength;
    if (b[1] == kReadHoldingRegisters) return b[2] + 5u == b.size();
    return b[1] == kWriteMultipleRegisters && b.size() == kWriteReplyLength;
}

bool LooksLikeRequest(Bytes frame) {
    if (frame.size() < kReadRequestLength || !GoodCrc(frame) || frame[0] > kHighestAddress)
        return false;
    switch (frame[1]) {
        case kReadHoldingRegisters:
            return frame.size() == kReadRequestLength;
        case kWriteMultipleRegisters:
            return frame.size() > kWriteRequestOverhead &&
                   frame[6] + static_cast<std::size_t>(kWriteRequestOverhead) == frame.size();
        default:
            return (frame[1] & kExceptionFlag) == 0;
    }
}

FrameSplitter::FrameSplitter(int framing, std::uint32_t baud)
    : charUs_(std::max<std::int64_t>(1, LineTimeUs(framing, baud, 1))),
      silenceUs_(FrameSilenceUs(framing, baud)) {}

void FrameSplitter::Heard(Bytes bytes, std::int64_t atUs, std::int64_t sinceUs,
                         std::vector<LineFrame>& done) {
    if (bytes.empty()) return;
    const auto n = static_cast<std::int64_t>(bytes.size());
    sinceUs = std::min(sinceUs, atUs);
    // At the latest, the bytes came one after another up to atUs.
    std::int64_t firstEnd = atUs - (n - 1) * charUs_;
    if (any_) firstEnd = std::max(firstEnd, gathering_.endUs + charUs_);
    // At the earliest, the first began a character before sinceUs.
    std::int64_t earliestStart = sinceUs - charUs_;
    if (any_) earliestStart = std::max(earliestStart, earliestEndUs_);
    earliestStart = std::min(earliestStart, firstEnd - charUs_);
    if (!gathering_.bytes.empty()) {
        // The silence before these bytes: at the least, at the most, and as the read times
        // have it (the bytes read as they ended).
        const std::int64_t shortest = earliestStart - gathering_.endUs;
        const std::int64_t longest = firstEnd - charUs_ - earliestEndUs_;
        const std::int64_t likely = firstEnd - charUs_ - gathering_.endUs;
        // Read times are a host's: a frame that is whole ends where the times allow a
        // silence give or take that; only a gap clearly too short makes frames run together.
        // Bytes that make no frame end where the read times put a silence.
        const std::int64_t jitter = sinceUs < atUs ? kReadJitterUs : 0;  // exact times: none
        const bool whole = IsWholeFrame(gathering_.bytes);
        if (shortest >= silenceUs_ || (whole && longest >= silenceUs_ - jitter) ||
            (!whole && likely >= silenceUs_)) {
            done.push_back(std::move(gathering_));
            gathering_ = {};
        }
    }
    // Bytes read together may have waited in an adapter or a queue for any time, silences
    // and all: between them only the frames they make can tell where one ends.
    const bool blurred = n > 1;
    for (std::int64_t i = 0; i < n; ++i) {
        if (gathering_.bytes.empty()) gathering_.startUs = firstEnd + (i - 1) * charUs_;
        gathering_.bytes.push_back(bytes[static_cast<std::size_t>(i)]);
        gathering_.endUs = firstEnd + i * charUs_;
        if (gathering_.bytes.size() >= kLongestFrame ||
            (blurred && i + 1 < n && IsWholeFrame(gathering_.bytes))) {
            done.push_back(std::move(gathering_));
            gathering_ = {};
        }
    }
    earliestEndUs_ = std::min(atUs, earliestStart + n * charUs_);
    any_ = true;
}

std::optional<std::int64_t> FrameSplitter::FrameEndsAt() const {
    if (gathering_.bytes.empty()) return std::nullopt;
    // A byte that began before the silence was over is whole a character time later.
    return gathering_.endUs + silenceUs_ + charUs_;
}

void FrameSplitter::Idle(std::int64_t nowUs, std::vector<LineFrame>& done) {
    if (const std::optional<std::int64_t> ends = FrameEndsAt(); ends && nowUs >= *ends) Finish(done);
}

void FrameSplitter::Finish(std::vector<LineFrame>& done) {
    if (gathering_.bytes.empty()) return;
    done.push_back(std::move(gathering_));
    gathering_ = {};
}

BusMonitor::BusMonitor(const Options& options, std::chrono::system_clock::time_point wallAtZero,
                       Write write)
    : options_(options),
      wallAtZero_(wallAtZero),
      write_(std::move(write)),
      splitter_(options.framing, options.baud) {}

void BusMonitor::Heard(Bytes bytes, std::int64_t atUs, std::int64_t sinceUs) {
    bytes_ += static_cast<std::int64_t>(bytes.size());
    std::vector<LineFrame> done;
    splitter_.Heard(bytes, atUs, sinceUs, done);
    for (const LineFrame& f : done) Judge(f);
}

void BusMonitor::Idle(std::int64_t nowUs) {
    std::vector<LineFrame> done;
    splitter_.Idle(nowUs, done);
    for (const LineFrame& f : done) Judge(f);
}

void BusMonitor::Finish() {
    std::vector<LineFrame> done;
    splitter_.Finish(done);
    for (const LineFrame& f : done) Judge(f);
    if (!pending_.empty()) TimedOut(pendingEndUs_);
}

bool BusMonitor::Shown(int address) const {
    return options_.address < 0 || address == options_.address;
}

void BusMonitor::Line(const LineFrame& frame, const char* direction, const std::string& trouble,
                      const std::string& words) {
    const int address = frame.bytes.empty() ? -1 : frame.bytes[0];
    if (options_.address >= 0 && address != options_.address) return;
    const auto when = wallAtZero_ + std::chrono::microseconds(frame.startUs);
    const auto at = std::chrono::time_point_cast<std::chrono::system_clock::duration>(when);
    write_(options_.raw ? TraceLine(at, direction, frame.bytes, "", "")
                        : TraceLine(at, direction, frame.bytes, trouble, words));
}

void BusMonitor::TimedOut(std::int64_t atUs) {
    const int address = pending_[0];
    ++counts_[address].timeouts;
    if (!options_.raw && Shown(address)) {
        const auto when = wallAtZero_ + std::chrono::microseconds(atUs);
        write_(TraceLine(std::chrono::time_point_cast<std::chrono::system_clock::duration>(when),
                         "--", {}, "no answer",
                         "from address " + std::to_string(address) + " to: " +
                             RequestWords(pending_)));
    }
    earlier_ = std::move(pending_);
    pending_.clear();
}

void BusMonitor::Judge(const LineFrame& frame) {
    ++frames_;
    const Bytes bytes = frame.bytes;
    // The reply awaited, whole and alone in the frame.
    if (!pending_.empty()) {
        const ReplyMatch match = FindReply(bytes, pending_);
        if (match.found && match.offset == 0 && match.length == bytes.size()) {
            DisplayCounts& c = counts_[pending_[0]];
            ++c.replies;
            c.replyUs.push_back(std::max<std::int64_t>(0, frame.startUs - pendingEndUs_));
            std::string trouble;
            if (match.exceptionCode != 0) {
                const std::string name = ExceptionName(match.exceptionCode);
                ++c.exceptions[name];
                trouble = "exception " + std::to_string(match.exceptionCode) + " (" + name + ")";
            }
            Line(frame, "<-", trouble, ReplyWords(bytes, pending_));
            earlier_ = std::move(pending_);
            pending_.clear();
            return;
        }
    }
    if (LooksLikeRequest(bytes)) {
        if (!pending_.empty()) TimedOut(frame.startUs);
        DisplayCounts& c = counts_[bytes[0]];
        if (bytes[0] == 0) {
            ++c.broadcasts;
        } else {
            ++c.requests;
            pending_.assign(bytes.begin(), bytes.end());
            pendingEndUs_ = frame.endUs;
        }
        Line(frame, "->", "", RequestWords(bytes));
        return;
    }
    if (const std::size_t first = LeadingFrame(bytes); first > 0) {
        // Two frames or more with too short a silence between them: nobody on the line can
        // take them apart, so they count as one broken frame.
        const Bytes lead = bytes.first(first);
        ++counts_[bytes[0]].crcErrors;
        if (!pending_.empty() && bytes[0] == pending_[0]) {
            earlier_ = std::move(pending_);
            pending_.clear();
        }
        Line(frame, "??", "frames run together: no 3.5-character silence between them",
             LooksLikeRequest(lead) ? RequestWords(lead) : ReplyWords(lead, earlier_));
        return;
    }
    const bool requestShape = bytes.size() >= kReadRequestLength &&
                              (bytes[1] == kReadHoldingRegisters ||
                               bytes[1] == kWriteMultipleRegisters);
    if (!GoodCrc(bytes) && requestShape && (pending_.empty() || bytes[0] != pending_[0])) {
        ++counts_[bytes[0]].crcErrors;
        Line(frame, "->", "bad CRC", RequestWords(bytes));
        return;
    }
    const std::vector<HeardFrame> parts = JudgeHeard(bytes, pending_, earlier_, false);
    for (const HeardFrame& heard : parts) {
        LineFrame part{heard.bytes, frame.startUs, frame.endUs};
        if ((heard.trouble == "bad CRC" || heard.trouble == "incomplete") && !pending_.empty()) {
            // The awaited reply, broken: the request is answered, badly.
            ++counts_[pending_[0]].crcErrors;
            earlier_ = std::move(pending_);
            pending_.clear();
            Line(part, "<-", heard.trouble, heard.words);
        } else if (heard.trouble == "stray bytes") {
            ++stray_;
            if (options_.address < 0) Line(part, "??", heard.trouble, heard.words);
        } else {
            Line(part, "<-", heard.trouble, heard.words);
        }
    }
}

std::string BusMonitor::Summary() const {
    std::string text = "summary: " + std::to_string(bytes_) + " bytes heard in " +
                       std::to_string(frames_) + " frames\n";
    char row[256];
    std::snprintf(row, sizeof row, "%-8s %9s %10s %8s %10s %10s %13s %10s  %s\n", "address",
                  "requests", "broadcasts", "replies", "time-outs", "CRC errors", "reply median",
                  "worst", "exceptions");
    text += row;
    int shown = 0;
    for (const auto& [address, c] : counts_) {
        if (!Shown(address)) continue;
        ++shown;
        std::string median = "-", worst = "-";
        if (!c.replyUs.empty()) {
            std::vector<std::int64_t> sorted = c.replyUs;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t mid = sorted.size() / 2;
            median = Milliseconds(sorted.size() % 2 ? sorted[mid]
                                                    : (sorted[mid - 1] + sorted[mid]) / 2);
            worst = Milliseconds(sorted.back());
        }
        std::string exceptions;
        for (const auto& [name, n] : c.exceptions)
            exceptions += (exceptions.empty() ? "" : ", ") + name + " " + std::to_string(n);
        std::snprintf(row, sizeof row, "%-8d %9d %10d %8d %10d %10d %13s %10s  %s\n", address,
                      c.requests, c.broadcasts, c.replies, c.timeouts, c.crcErrors,
                      median.c_str(), worst.c_str(), exceptions.empty() ? "-" : exceptions.c_str());
        text += row;
    }
    if (shown == 0) text += "no frames from or to a display\n";
    if (stray_ > 0) text += "stray frames (noise, no display's): " + std::to_string(stray_) + "\n";
    return text;
}

}  // namespace modbus
