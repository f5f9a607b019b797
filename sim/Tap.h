// A copy of everything on the display's line for a listener, as a second adapter on the pair
// would hand it over: each frame taking its line time and handed over when its last byte is
// in, frames in the order they were on the line and never overlapping, with the silences
// between them as they were (never shorter). A request reaches the display through a pty all
// at once; its copy takes the time it would take on the line, so the copy of the answer waits
// for it and lags behind.
//
// Times are passed in, in microseconds on one monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "sim/Display.h"

namespace sim {

class Tap {
  public:
    // A frame that was on the line from fromUs until untilUs, at charUs a character, known at
    // nowUs.
    void Add(const std::vector<std::uint8_t>& bytes, std::int64_t fromUs, std::int64_t untilUs,
             std::int64_t charUs, std::int64_t nowUs);
    // Bytes whose time on the copy has come by nowUs.
    std::size_t Due(std::int64_t nowUs) const;
    std::size_t Take(std::int64_t nowUs, std::uint8_t* into, std::size_t length);
    // When the next byte is due; nothing when none is waiting.
    std::optional<std::int64_t> NextEventUs() const;
    // Nobody listens: what was waiting is dropped.
    void Drop() { queue_.clear(); }

  private:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 2;
    std::deque<TimedByte> queue_;
    std::int64_t copyEndUs_ = kNever;  // the end of the last frame on the copy
    std::int64_t lineEndUs_ = kNever;  // and on the line
};

}  // namespace sim
