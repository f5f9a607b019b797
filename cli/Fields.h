// The configuration blocks of a display as a person reads them: each block's registers decoded
// into named fields ("line 1 digits" = "4"), and the check a window makes before it sends
// them. Registers from 7500 are 32-bit patterns, the others 16-bit values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class BlockKind {
    Configuration,  // restored always
    Calibration,    // restored only when asked: it belongs to one display's inputs
    Serial,         // the display's own line: restored only when asked, and last
};

struct BlockSpec {
    const char* key;  // its name in the backup file
    int start;
    int count;
    BlockKind kind;
    // The registers a restore writes, as (start, count) runs within the block.
    std::vector<std::pair<int, int>> writes;
};

// Every configuration block, in the order a restore writes them (the serial block last).
const std::vector<BlockSpec>& ConfigurationBlocks();

struct Field {
    std::string name;
    std::string text;
};
// The block's fields in words.
std::vector<Field> Decode(const BlockSpec& block, const std::vector<std::uint32_t>& registers);
// Why a window would refuse to send these registers, naming the field ("day brightness: 101
// is not 0 .. 100"); empty when it would send them. What a display legitimately holds and
// the windows send back unchecked (unused slave records, a time-out of 0, the 65535 of an
// empty list selection) passes.
std::string Check(const BlockSpec& block, const std::vector<std::uint32_t>& registers);

}  // namespace cli
