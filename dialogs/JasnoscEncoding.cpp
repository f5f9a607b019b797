/*
 * Accepts a brightness between the two limits, both ends included.
 */
#include "dialogs/JasnoscEncoding.h"

bool BrightnessAcceptable(std::int64_t value) {
    return value >= kMinBrightness && value <= kMaxBrightness;
}
