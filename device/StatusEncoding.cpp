/*
 * Turns the two status registers into a row of marks and back, with kFlags as the one table for
 * both ways. Encode starts from zeroed registers, so bits without a flag do not survive a Decode
 * and Encode.
 */
#include "device/StatusEncoding.h"

namespace device {

namespace status {

namespace {
template <typename R>
auto& RegisterOf(R& registers, const Flag& flag) {
    return flag.reg == kRegister1 ? registers.status1 : registers.status2;
}
}  // namespace

bool IsSet(const Registers& registers, int i) {
    // The index is not checked: i must be 0..18.
    const Flag& flag = kFlags[static_cast<std::size_t>(i)];
    return (RegisterOf(registers, flag) & flag.mask) != 0;
}

Marks Decode(const Registers& registers) {
    Marks marks{};
    for (int i = 0; i < kFlagCount; ++i) marks[static_cast<std::size_t>(i)] = IsSet(registers, i);
    return marks;
}

Registers Encode(const Marks& marks) {
    Registers registers;
    for (std::size_t i = 0; i < kFlags.size(); ++i)
        if (marks[i]) RegisterOf(registers, kFlags[i]) |= kFlags[i].mask;
    return registers;
}

std::uint16_t SlaveDeviceMask(int n) {
    // Device 10 gives 1 << 9 = 0x0200.
    return n >= 1 && n <= 10 ? static_cast<std::uint16_t>(1u << (n - 1)) : 0;
}

}  // namespace status

}  // namespace device
