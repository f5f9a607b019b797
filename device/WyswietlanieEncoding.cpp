/*
 * Checks a line's digits, converts list positions to and from register values, and carries alarm
 * values between 32-bit float patterns and text.
 */
#include "device/WyswietlanieEncoding.h"

#include <bit>

#include "device/Map.h"
#include "platform/Convert.h"

namespace device {

int MinLineDigits(int line) {
    return line == 0 ? 1 : 0;
}

bool DigitsAcceptable(int line, std::int64_t digits) {
    return WindowStores(LineRegistersOf(line).digits, digits);
}

int ListPosition(std::uint32_t value, int count) {
    // The unsigned comparison also catches a stored -1: with count 7, value 6 gives 6, while 65535
    // gives -1.
    return value < static_cast<std::uint32_t>(count) ? static_cast<int>(value) : -1;
}

std::uint32_t ListRegisterValue(int position) {
    return static_cast<std::uint32_t>(position);
}

std::string AlarmValueText(std::uint32_t pattern) {
    return platform::FloatToText(static_cast<double>(std::bit_cast<float>(pattern)));
}

bool TryAlarmValue(std::string_view text, std::uint32_t& pattern) {
    float value = 0;
    if (!platform::TryTextToSingle(text, value)) return false;
    // Reached only after a successful conversion, so a refused text leaves pattern unchanged.
    pattern = std::bit_cast<std::uint32_t>(value);
    return true;
}

}  // namespace device
