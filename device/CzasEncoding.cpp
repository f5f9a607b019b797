#include "device/CzasEncoding.h"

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

int SynchronisationDelayMs(int second) {
    return (60 - second) * 1000;
}

}  // namespace device
