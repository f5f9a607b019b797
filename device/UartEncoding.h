// The texts and checks of the link settings that need no window: the lists the operator picks
// framing and speed from, and the display address as typed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace device {

// The ports COM1..COM8 as the list shows them.
inline constexpr std::array<const char*, 8> kPortTexts = {"COM 1", "COM 2", "COM 3", "COM 4",
                                                          "COM 5", "COM 6", "COM 7", "COM 8"};
// Framing 0..3 and the PC's eight speeds, in the order of the link settings' codes.
inline constexpr std::array<const char*, 4> kFramingTexts = {"8n1", "8n2", "8e1", "8o1"};
inline constexpr std::array<const char*, 8> kSpeedTexts = {"2400",  "4800",  "9600",  "14400",
                                                           "19200", "38400", "57600", "115200"};

// A framing code's name ("?" for an unknown code), and the code of a name (-1 for none).
const char* FramingName(int code);
int FramingCode(std::string_view name);

// The addresses a display answers to.
inline constexpr std::uint32_t kMinDeviceAddress = 1;
inline constexpr std::uint32_t kMaxDeviceAddress = 247;

// How the text of an address field reads: a display address 1..247, an integer outside that
// range, or no integer at all (empty, letters, beyond the integer range).
enum class AddressText { Valid, OutOfRange, NotAnInteger };
// `address` is set only for a valid one.
AddressText ReadDeviceAddress(std::string_view text, std::uint8_t& address);

}  // namespace device
