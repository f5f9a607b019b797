// The display's brightness schedule as it holds it, without any window: registers 4025 and
// 4026 hold the day and night brightness, 0..100; 4027 and 4028 the times of day at which the
// day and the night begin, as hour x 100 + minute like the clock's time (06:30 is 630).
#pragma once

#include <cstdint>

#include "device/CzasEncoding.h"

namespace device {

inline constexpr int kBrightnessDay = 4025;
inline constexpr int kBrightnessNight = 4026;
inline constexpr int kDayStart = 4027;
inline constexpr int kNightStart = 4028;

inline constexpr std::int32_t kMinBrightness = 0;
inline constexpr std::int32_t kMaxBrightness = 100;
bool BrightnessAcceptable(std::int64_t value);

}  // namespace device
