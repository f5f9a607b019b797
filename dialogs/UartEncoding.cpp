/*
 * Turns the typed display address into a checked byte and a port's check into tooltip text,
 * leaving messages and link settings to the caller.
 */
#include "dialogs/UartEncoding.h"

#include <unistd.h>

#include "platform/Convert.h"

AddressText ReadDeviceAddress(std::string_view text, std::uint8_t& address) {
    std::int32_t value = 0;
    if (!platform::TryTextToInt(text, value)) return AddressText::NotAnInteger;
    if (value < 1 || value > 247) return AddressText::OutOfRange;
    // Cannot wrap after the range test; refused text, such as "0" or "248", leaves address
    // untouched.
    address = static_cast<std::uint8_t>(value);
    return AddressText::Valid;
}

std::string PortTip(const platform::PortCheck& check) {
    const bool opens = check.state == platform::PortState::Ready ||
                       (check.state == platform::PortState::Busy && check.holderPid == getpid());
    // Busy under another process's pid falls through to the two-line text.
    if (opens) return check.device;
    return check.device + "\n" + platform::DescribePortCheck(check);
}
