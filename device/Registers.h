// The display's registers as numbers: its three register areas, the slot rule that says which
// area holds a register, the element type codes that set a register's width on the wire, and
// the blocks of the register map. Everything that knows a register number of the display
// starts from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace device {

// Element type codes of a register ("0 - char" .. "6 - float"); they set its byte width.
enum RegisterType : int {
    kTypeChar = 0,
    kTypeUnsignedChar = 1,
    kTypeInt = 2,
    kTypeUnsignedInt = 3,
    kTypeLong = 4,
    kTypeUnsignedLong = 5,
    kTypeFloat = 6,
};

// Bytes one register of that type takes in a reply: 1, 2 or 4; 0 for an unknown type.
int TypeWidth(int type);

// The register areas: 16-bit registers 4000..4039 and 4300..4359, 32-bit registers
// 7500..7699. A quantity of N registers from 7500 means N four-byte values.
inline constexpr int kArea4000First = 4000;
inline constexpr int kArea4300First = 4300;
inline constexpr int kArea7500First = 7500;
inline constexpr int kArea4000Size = 40;
inline constexpr int kArea4300Size = 60;
inline constexpr int kArea7500Size = 200;

enum class Area { A4000, A4300, A7500 };

// The area a register number falls in by the slot rule: below 4300 the first, from 4300 to
// 7499 the second, from 7500 the third. The rule says nothing of whether the area has a slot
// for it (4100 falls in the first area, past its end).
constexpr Area AreaOf(int r) {
    return r >= kArea7500First ? Area::A7500 : (r >= kArea4300First ? Area::A4300 : Area::A4000);
}
constexpr int AreaFirst(Area a) {
    return a == Area::A7500 ? kArea7500First : (a == Area::A4300 ? kArea4300First : kArea4000First);
}
constexpr int AreaSize(Area a) {
    return a == Area::A7500 ? kArea7500Size : (a == Area::A4300 ? kArea4300Size : kArea4000Size);
}
// Whether register r has a slot: it lies inside the area the rule gives it.
constexpr bool HasSlot(int r) {
    const Area a = AreaOf(r);
    return r >= AreaFirst(a) && r < AreaFirst(a) + AreaSize(a);
}
// Whether [first, first+count) lies inside one area.
constexpr bool InOneArea(int first, int count) {
    return count >= 0 && HasSlot(first) &&
           (count == 0 ||
            (AreaOf(first + count - 1) == AreaOf(first) && HasSlot(first + count - 1)));
}

// Bytes a register takes on the wire: 4 from 7500, else 2.
constexpr int RegisterWidth(int r) {
    return AreaOf(r) == Area::A7500 ? 4 : 2;
}
// The type a block starting at r is read as: 6 (float) from 7500, else 3 (unsigned int).
constexpr int BlockType(int r) {
    return AreaOf(r) == Area::A7500 ? kTypeFloat : kTypeUnsignedInt;
}

// The display's registers in their three areas of 32-bit slots: a 16-bit register's slot
// holds its unsigned value, a 32-bit register's slot its pattern.
struct Registers {
    std::array<std::uint32_t, kArea4000Size> area4000{};
    std::array<std::uint32_t, kArea4300Size> area4300{};
    std::array<std::uint32_t, kArea7500Size> area7500{};

    // The first slot of an area.
    std::uint32_t* AreaSlots(Area a);
    const std::uint32_t* AreaSlots(Area a) const;

    // The slot of register r by the slot rule; nullptr for a register with no slot.
    std::uint32_t* SlotPtr(int r);
    const std::uint32_t* SlotPtr(int r) const;
    // As SlotPtr, for registers the caller knows are mapped; throws std::out_of_range else.
    std::uint32_t& Slot(int r);
    // The slot's value, 0 for a register with no slot.
    std::uint32_t Value(int r) const;

    // A 32-bit slot seen as a float or a signed integer, as the windows read it.
    float FloatAt(int r) const;
    void SetFloat(int r, float value);
    std::int32_t IntAt(int r) const { return static_cast<std::int32_t>(Value(r)); }
};

// A run of registers: a block of the register map, or part of one.
struct RegisterBlock {
    int start;
    int count;
    int type;  // RegisterType a reader passes to ExpectedReplyLength
    constexpr bool Contains(int r) const { return r >= start && r < start + count; }
    constexpr bool Overlaps(int first, int n) const {
        return first < start + count && first + n > start;
    }
    constexpr int End() const { return start + count; }
};

// The register map: every block a window reads or writes.
namespace blocks {
inline constexpr RegisterBlock kDeviceSerial{4000, 3, kTypeUnsignedInt};  // address, framing, speed
inline constexpr RegisterBlock kMasterLine{4003, 3, kTypeUnsignedInt};  // time-out, framing, speed
inline constexpr RegisterBlock kDisplayLines{4006, 16, kTypeUnsignedInt};  // four lines x four
// year, month x 100 + day, hour x 100 + minute
inline constexpr RegisterBlock kClock{4022, 3, kTypeUnsignedInt};
inline constexpr RegisterBlock kBrightness{4025, 4, kTypeUnsignedInt};
inline constexpr RegisterBlock kStatus{4029, 2, kTypeUnsignedInt};
inline constexpr RegisterBlock kSlaveDevices{4300, 60, kTypeUnsignedInt};  // ten records of six
inline constexpr RegisterBlock kAlarmValues{7610, 8, kTypeFloat};
inline constexpr RegisterBlock kCoefficients{7643, 6, kTypeFloat};
// The recalibration writes only the coefficients it uses: a and b of input I and of input II.
inline constexpr RegisterBlock kCoefficientsI{7643, 2, kTypeFloat};
inline constexpr RegisterBlock kCoefficientsII{7647, 2, kTypeFloat};

// The measured values a display line can show, 7500 + the line's shown-register value.
inline constexpr RegisterBlock kMeasured{7500, 110, kTypeFloat};
}  // namespace blocks

// Single registers of the serial block that windows and tools address by role.
inline constexpr int kOwnAddressRegister = blocks::kDeviceSerial.start;
inline constexpr int kOwnFramingRegister = blocks::kDeviceSerial.start + 1;
inline constexpr int kOwnSpeedRegister = blocks::kDeviceSerial.start + 2;

}  // namespace device
