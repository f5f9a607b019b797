#include "sim/Tap.h"

#include <algorithm>

namespace sim {

void Tap::Add(const std::vector<std::uint8_t>& bytes, std::int64_t fromUs, std::int64_t untilUs,
              std::int64_t charUs, std::int64_t nowUs) {
    if (bytes.empty()) return;
    // The silence before this frame, as it was on the line.
    const std::int64_t gap = lineEndUs_ == kNever ? 0 : std::max<std::int64_t>(0, fromUs - lineEndUs_);
    const std::int64_t start = std::max({fromUs, nowUs, copyEndUs_ + gap});
    // Handed over whole when its last byte is in, as an adapter does: a listener that is
    // kept waiting a few milliseconds never sees a silence inside a frame.
    const std::int64_t end = start + charUs * static_cast<std::int64_t>(bytes.size());
    for (std::uint8_t b : bytes) queue_.push_back({b, end});
    copyEndUs_ = end;
    lineEndUs_ = std::max(lineEndUs_, untilUs);
}

std::size_t Tap::Due(std::int64_t nowUs) const {
    return DueBy(queue_, nowUs);
}

std::size_t Tap::Take(std::int64_t nowUs, std::uint8_t* into, std::size_t length) {
    return TakeDue(queue_, nowUs, into, length);
}

std::optional<std::int64_t> Tap::NextEventUs() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.front().atUs;
}

}  // namespace sim
