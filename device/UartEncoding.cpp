/*
 * Converts framing codes to names and back by their position in kFramingTexts, and reads a typed
 * display address, checked against the window range of its register.
 */
#include "device/UartEncoding.h"

#include "device/Map.h"
#include "platform/Convert.h"

namespace device {

const char* FramingName(int code) {
    return code >= 0 && code < static_cast<int>(kFramingTexts.size())
               ? kFramingTexts[static_cast<std::size_t>(code)]
               : "?";
}

int FramingCode(std::string_view name) {
    for (std::size_t i = 0; i < kFramingTexts.size(); ++i)
        if (name == kFramingTexts[i]) return static_cast<int>(i);
    return -1;
}

AddressText ReadDeviceAddress(std::string_view text, std::uint8_t& address) {
    std::int32_t value = 0;
    if (!platform::TryTextToInt(text, value)) return AddressText::NotAnInteger;
    // Checked before the narrowing to 8 bits, which would turn 257 into 1.
    if (!WindowStores(kOwnAddressRegister, value)) return AddressText::OutOfRange;
    address = static_cast<std::uint8_t>(value);
    return AddressText::Valid;
}

}  // namespace device
