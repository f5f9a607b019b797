#include "device/JasnoscEncoding.h"

namespace device {

bool BrightnessAcceptable(std::int64_t value) {
    return value >= kMinBrightness && value <= kMaxBrightness;
}

}  // namespace device
