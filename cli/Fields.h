// The configuration blocks of a display as the companion keeps them: each block's registers
// as a list of values, decoded into named fields ("line 1 digits" = "4") and checked as a
// display holds them, all through the one description of the display in device/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/Map.h"

namespace cli {

// The blocks a backup keeps, in the order a restore writes them (the serial block last).
std::vector<const device::Block*> ConfigurationBlocks();
bool KeptInBackup(const device::Block& block);

using Field = device::FieldValue;
// The block's fields in words (device::Decode); `registers` holds the whole block from its
// start.
std::vector<Field> Decode(const device::Block& block, const std::vector<std::uint32_t>& registers);
// Why the display cannot hold these registers, naming the field ("day brightness: 101 is not
// 0 .. 100"); empty when it can. What a display legitimately holds and the windows send back
// unchecked (unused slave records, a time-out of 0, the 65535 of an empty list selection)
// passes.
std::string Check(const device::Block& block, const std::vector<std::uint32_t>& registers);

}  // namespace cli
