#include "device/UartEncoding.h"

#include "platform/Convert.h"

namespace device {

AddressText ReadDeviceAddress(std::string_view text, std::uint8_t& address) {
    std::int32_t value = 0;
    if (!platform::TryTextToInt(text, value)) return AddressText::NotAnInteger;
    if (value < static_cast<std::int32_t>(kMinDeviceAddress) ||
        value > static_cast<std::int32_t>(kMaxDeviceAddress))
        return AddressText::OutOfRange;
    address = static_cast<std::uint8_t>(value);
    return AddressText::Valid;
}

}  // namespace device
