// The four display lines as the display holds them, without any window: which registers each
// line uses, what each may hold, and how an alarm value reads and writes as text.
//
// Line n (0 for line I .. 3 for line IV) has four 16-bit registers from 4006 + 4n (digits,
// number format, shown register, alarm on) and two 32-bit registers from 7610 + 2n (the alarm
// values, single-precision floats).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/Registers.h"

namespace device {

inline constexpr int kDisplayLineCount = 4;

struct LineRegisters {
    int digits;
    int format;
    int shownRegister;
    int alarmOn;
    int alarmValue1;
    int alarmValue2;
};

constexpr LineRegisters LineRegistersOf(int line) {
    const int r = blocks::kDisplayLines.start + 4 * line;
    const int a = blocks::kAlarmValues.start + 2 * line;
    return {r, r + 1, r + 2, r + 3, a, a + 1};
}

// The number formats, in code order.
inline constexpr std::array<const char*, 7> kLineFormats = {
    "0", "float 0.0", "float 0.00", "float 0.000", "integer 0.0", "integer 0.00", "integer 0.000"};

// A line shows register kShownRegisterFirst + the value of its shown-register register.
inline constexpr int kShownRegisterFirst = 7500;
inline constexpr int kShownRegisterCount = 150;

// Digits a line takes: 1..20 for line I, which cannot be switched off, 0..20 for the others.
bool DigitsAcceptable(int line, std::int64_t digits);
inline constexpr int kMaxLineDigits = 20;
int MinLineDigits(int line);

// A register that holds a position in a list of `count` entries: the position, or -1 (no
// entry) for a value outside the list. A list without a selection is stored as -1, which
// goes on the wire as 65535.
int ListPosition(std::uint32_t value, int count);
std::uint32_t ListRegisterValue(int position);

// An alarm value's 32-bit pattern as the operator reads it: the single widened and written in
// general format with at most 15 significant digits ("0.100000001490116" for 0.1); a pattern
// that is no finite number reads "NAN", "INF" or "-INF".
std::string AlarmValueText(std::uint32_t pattern);
// The pattern of the nearest single to the text; false for a text that is no number, or a
// number beyond the range of a single (nothing infinite or NaN is ever stored).
bool TryAlarmValue(std::string_view text, std::uint32_t& pattern);

}  // namespace device
