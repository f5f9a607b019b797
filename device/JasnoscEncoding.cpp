/*
 * Judges a brightness by the window range of the day field.
 */
#include "device/JasnoscEncoding.h"

#include "device/Map.h"

namespace device {

bool BrightnessAcceptable(std::int64_t value) {
    return WindowStores(kBrightnessDay, value);
}

}  // namespace device
