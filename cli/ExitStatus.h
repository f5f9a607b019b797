// The companion's exit statuses.
#pragma once

namespace cli {

inline constexpr int kOk = 0;
inline constexpr int kCommunicationFailure = 1;  // the port or the display failed
inline constexpr int kBadInput = 2;
inline constexpr int kDifferences = 3;  // diff: the display differs from the file

}  // namespace cli
