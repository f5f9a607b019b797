/*
 * Finds the slot behind a register number and reads or writes it, raw or as a float. The const
 * SlotPtr does the lookup for the other accessors. For a register with no slot, Value and FloatAt
 * give 0, while Slot and SetFloat throw.
 */
#include "device/Registers.h"

#include <bit>
#include <stdexcept>
#include <string>
#include <utility>

namespace device {

int TypeWidth(int type) {
    switch (type) {
        case kTypeChar:
        case kTypeUnsignedChar:
            return 1;
        case kTypeInt:
        case kTypeUnsignedInt:
            return 2;
        case kTypeLong:
        case kTypeUnsignedLong:
        case kTypeFloat:
            return 4;
        default:
            return 0;
    }
}

const std::uint32_t* Registers::AreaSlots(Area a) const {
    switch (a) {
        case Area::A4000:
            return area4000.data();
        case Area::A4300:
            return area4300.data();
        case Area::A7500:
            return area7500.data();
    }
    return nullptr;
}

std::uint32_t* Registers::AreaSlots(Area a) {
    return const_cast<std::uint32_t*>(std::as_const(*this).AreaSlots(a));
}

const std::uint32_t* Registers::SlotPtr(int r) const {
    // Comes before the subtraction because AreaOf puts 4100 in the first area too, where index 100
    // would run past its 40 slots.
    if (!HasSlot(r)) return nullptr;
    return AreaSlots(AreaOf(r)) + (r - AreaFirst(AreaOf(r)));
}

std::uint32_t* Registers::SlotPtr(int r) {
    return const_cast<std::uint32_t*>(std::as_const(*this).SlotPtr(r));
}

std::uint32_t& Registers::Slot(int r) {
    if (std::uint32_t* slot = SlotPtr(r)) return *slot;
    throw std::out_of_range("register " + std::to_string(r) + " has no slot");
}

std::uint32_t Registers::Value(int r) const {
    const std::uint32_t* slot = SlotPtr(r);
    return slot ? *slot : 0;
}

float Registers::FloatAt(int r) const {
    return std::bit_cast<float>(Value(r));
}

void Registers::SetFloat(int r, float value) {
    // Copies the bit pattern, not the number: 1.0 is stored as 0x3F800000.
    Slot(r) = std::bit_cast<std::uint32_t>(value);
}

}  // namespace device
