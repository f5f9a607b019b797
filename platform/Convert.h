// Conversions between the operator's texts and numbers, dates and times, with the process-wide
// format settings that the main window fixes at start-up (decimal point, year-month-day dates).
//
// Every conversion that the dialogs do not check themselves fails with ConvertError, whose
// message is what the operator sees in the standard exception box. The Try... forms report
// failure by their result instead, for the dialogs that show a message of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

class ConvertError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Process-wide conventions of every number, date and time conversion. In a date format,
// "/" stands for the date separator, "yyyy"/"yy" for the year, "mm"/"m" for the month and
// "dd"/"d" for the day (two letters: two digits).
struct FormatSettings {
    char decimalSeparator = '.';
    char dateSeparator = '/';
    char timeSeparator = ':';
    std::string shortDateFormat = "m/d/yyyy";
    std::string longDateFormat = "m/d/yyyy";
};

FormatSettings& formatSettings();

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// Text to a signed 32-bit integer: an optional sign and decimal digits, nothing else.
bool TryTextToInt(std::string_view text, std::int32_t& value);
std::int32_t TextToInt(std::string_view text);  // ConvertError when TryTextToInt fails

// Text to a number: optional sign, digits with the decimal separator, optional exponent
// ("e" or "E", optional sign, digits). Values beyond the range of a double fail.
bool TryTextToFloat(std::string_view text, double& value);
double TextToFloat(std::string_view text);  // ConvertError when TryTextToFloat fails
// As TryTextToFloat, rounded to the nearest single-precision value; a value whose nearest
// single is infinite fails too, so the result is always finite.
bool TryTextToSingle(std::string_view text, float& value);

// General format: the shortest text of at most `precision` significant digits; exponent
// notation ("1.5E20", "1E-6") when the integer part has more digits than that or the value
// is below 0.00001. Not-a-number and infinities give "NAN", "INF" and "-INF".
std::string FloatToText(double value, int precision = 15);
// Fixed format: `digits` decimals, at most `precision` significant digits (further decimals
// become zeros); a value whose integer part has more than `precision` digits falls back to
// the general format.
std::string FloatToTextFixed(double value, int precision, int digits);
// As printf's "%.<decimals>f", with the process-wide decimal separator.
std::string FormatDecimals(double value, int decimals);

// Decimal digits without leading zeros, "-" in front of a negative value.
std::string DecimalText(std::int64_t value);

// Time of day from "h:m:s" or "h:m" (the time separator between); hour 0..23, minute and
// second 0..59. ConvertError "'<text>' is not a valid time" otherwise.
TimeOfDay TextToTime(std::string_view text);
// Date from three numbers joined by the date separator, in the order of the short date
// format (year-month-day after start-up). The year is taken as written, 1..9999.
// ConvertError "'<text>' is not a valid date" otherwise.
Date TextToDate(std::string_view text);
// The date in the short date format.
std::string DateToText(const Date& date);

bool IsValidDate(const Date& date);
bool IsValidTime(const TimeOfDay& time);
// As the two above, throwing ConvertError with the text the value would read as.
Date EncodeDate(int year, int month, int day);
TimeOfDay EncodeTime(int hour, int minute, int second = 0, int millisecond = 0);

// The PC's local date and time of day at `when`.
Date LocalDate(std::chrono::system_clock::time_point when);
TimeOfDay LocalTime(std::chrono::system_clock::time_point when);

}  // namespace platform
