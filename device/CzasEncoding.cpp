/*
 * Packs dates and times of day into the decimal numbers of the clock registers, and splits them
 * again by dividing by 100 and taking the remainder. The way back to a date or time goes through a
 * text built here and parsed by platform, while the two checks work on the numbers alone.
 */
#include "device/CzasEncoding.h"

#include <chrono>

namespace device {

using platform::DecimalText;

std::uint32_t HourMinuteValue(const platform::TimeOfDay& time) {
    return static_cast<std::uint32_t>(time.hour * 100 + time.minute);
}

ClockRegisters EncodeClockRegisters(const platform::Date& date, const platform::TimeOfDay& time) {
    return {static_cast<std::uint32_t>(date.year),
            static_cast<std::uint32_t>(date.month * 100 + date.day), HourMinuteValue(time)};
}

std::string HourMinuteText(std::uint32_t hourMinute) {
    return DecimalText(hourMinute / 100) + ":" + DecimalText(hourMinute % 100) + ":00";
}

std::string ClockDateText(std::uint32_t year, std::uint32_t monthDay) {
    return DecimalText(year) + "-" + DecimalText(monthDay / 100) + "-" +
           DecimalText(monthDay % 100);
}

platform::TimeOfDay HourMinuteTime(std::uint32_t hourMinute) {
    return platform::TextToTime(HourMinuteText(hourMinute));
}

platform::Date ClockDate(std::uint32_t year, std::uint32_t monthDay) {
    return platform::TextToDate(ClockDateText(year, monthDay));
}

// Without the conversions, which read the process-wide date format: the simulated display and
// the companion never set it.
bool IsHourMinute(std::uint32_t hourMinute) {
    // 2359 passes; 2360 fails on its minutes and 2400 on its hour.
    return hourMinute / 100 <= 23 && hourMinute % 100 <= 59;
}

bool IsClockDate(std::uint32_t year, std::uint32_t monthDay) {
    if (year < 1 || year > 9999) return false;
    const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)},
                                           std::chrono::month{monthDay / 100},
                                           std::chrono::day{monthDay % 100}};
    // The year matters to the day: 229 is a date with year 2024 and none with 2023.
    return date.ok();
}

int SynchronisationDelayMs(int second) {
    return (60 - second) * 1000;
}

}  // namespace device
