// The display's clock as it holds it, without any window: registers 4022..4024 hold the year,
// month x 100 + day (5 March is 305) and hour x 100 + minute (9:07 is 907). Seconds are never
// sent; a time read back has 0 seconds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Convert.h"

namespace device {

struct ClockRegisters {
    std::uint32_t year;
    std::uint32_t monthDay;
    std::uint32_t hourMinute;
    friend bool operator==(const ClockRegisters&, const ClockRegisters&) = default;
};

// A time of day as hour x 100 + minute; seconds and milliseconds are dropped.
std::uint32_t HourMinuteValue(const platform::TimeOfDay& time);
ClockRegisters EncodeClockRegisters(const platform::Date& date, const platform::TimeOfDay& time);

// The texts the registers read as: "9:07:00" is built as "9:7:00", "2026-3-5" from 2026 and
// 305, without leading zeros.
std::string HourMinuteText(std::uint32_t hourMinute);
std::string ClockDateText(std::uint32_t year, std::uint32_t monthDay);

// The registers as a time of day (seconds 0) and a date, through those texts and the
// process-wide conversions. A register that holds no time of day fails with
// platform::ConvertError "'25:0:00' is not a valid time"; no date (a month of 0 or over 12, a
// day the month lacks, a year of 0 or over 9999), with "'0-0-0' is not a valid date". The
// year is the one the register holds: 99 is the year 99.
platform::TimeOfDay HourMinuteTime(std::uint32_t hourMinute);
platform::Date ClockDate(std::uint32_t year, std::uint32_t monthDay);

// Whether a register holds a time of day (hour x 100 + minute), and whether two hold a date
// of the calendar (year and month x 100 + day); the same answers as the conversions above.
bool IsHourMinute(std::uint32_t hourMinute);
bool IsClockDate(std::uint32_t year, std::uint32_t monthDay);

// The wait from a press of "Sincronizar" at second `second` (0..59) of the PC clock to the
// next whole minute: (60 - second) x 1000 ms, a full minute at second 0.
int SynchronisationDelayMs(int second);

}  // namespace device
