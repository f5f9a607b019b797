// Frames as tests write them by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "link/Modbus.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// The frame with its CRC appended as it goes on the wire.
inline Bytes WithCrc(Bytes frame) {
    const std::uint16_t crc = Crc16(frame.data(), static_cast<int>(frame.size()) - 1);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return frame;
}

}  // namespace testsupport
