/*
 * Picks the blocks a backup keeps and passes their raw register values to the device description,
 * which decodes them into fields or says why they are refused.
 */
#include "cli/Fields.h"

namespace cli {

namespace {

// The registers of a block, from its start; 0 for a register outside it.
device::RegisterView ViewOf(const device::Block& block, const std::vector<std::uint32_t>& values) {
    // The view keeps references to both arguments, so it must not outlive them. With a block
    // starting at 100, register 102 reads values[2], while register 99 gives 0.
    return [&block, &values](int r) -> std::uint32_t {
        const int i = r - block.registers.start;
        return i >= 0 && i < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(i)]
                                                             : 0;
    };
}

}  // namespace

bool KeptInBackup(const device::Block& block) {
    return block.kind == device::BlockKind::Configuration ||
           block.kind == device::BlockKind::Calibration || block.kind == device::BlockKind::Serial;
}

std::vector<const device::Block*> ConfigurationBlocks() {
    std::vector<const device::Block*> kept;
    // Keeps the order of the device's block table, which callers rely on.
    for (const device::Block& b : device::Blocks())
        if (KeptInBackup(b)) kept.push_back(&b);
    return kept;
}

std::vector<Field> Decode(const device::Block& block, const std::vector<std::uint32_t>& values) {
    return device::Decode(block, block.registers.start, values);
}

std::string Check(const device::Block& block, const std::vector<std::uint32_t>& values) {
    return device::Refusal(block, ViewOf(block, values));
}

}  // namespace cli
