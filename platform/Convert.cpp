/*
 * Turns texts into numbers, dates and times and back, under the single settings object that
 * formatSettings() hands out. The settings are read during each conversion, so a change takes
 * effect with the next one. Reading checks the full text before a result is accepted; failures
 * come back as false from the Try functions and as ConvertError through Fail elsewhere. Finite
 * floating-point output starts in ToChars, while ToDecimal supplies the rounded digits and
 * exponent that decide the layout. Number texts are built with '.' and get the configured
 * separator as the last step.
 */
#include "platform/Convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace platform {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// Parses decimal digits only; false for anything else or a value beyond int.
bool ParseUnsigned(std::string_view s, int& value) {
    // Needed before from_chars, which would accept a leading minus sign. It also refuses an empty
    // part.
    if (!AllDigits(s)) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc{} && end == s.data() + s.size();
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        // Empty parts are kept: "1::2" gives "1", "" and "2", and an empty text gives one empty
        // part. The views point into the caller's text and must not outlive it.
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Roughly the power of ten of a number text in plain form ("-12.5e3"): positive for a huge
// value, negative for a tiny one. Used only to tell overflow from underflow.
long DecimalMagnitude(std::string_view plain) {
    std::size_t e = plain.find('e');
    std::string_view mantissa = plain.substr(0, e);
    long exp10 = 0;
    if (e != std::string_view::npos) {
        std::string_view exp = plain.substr(e + 1);
        bool negative = !exp.empty() && exp.front() == '-';
        if (negative) exp.remove_prefix(1);
        // The cap keeps an exponent of many digits from overflowing a long, and is still far
        // beyond the range of a double.
        for (char c : exp) exp10 = std::min(exp10 * 10 + (c - '0'), 100000L);
        if (negative) exp10 = -exp10;
    }
    std::size_t point = mantissa.find('.');
    std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    if (point == std::string_view::npos) point = mantissa.size();
    // Counts from the first nonzero digit to the point: "12.5" gives 2 and "0.005" gives -2, as in
    // 0.125e2 and 0.5e-2.
    const long position =
        first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
    return exp10 + position;
}

// Callers pass the whole text they were given, so the message quotes all of it and not just the
// part that failed.
[[noreturn]] void Fail(std::string_view text, const char* what) {
    throw ConvertError("'" + std::string(text) + "' is not a valid " + what);
}

// The value rounded to `precision` significant digits: its digits without trailing zeros and
// the number of digits before the decimal point (negative or zero below 1).
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// std::to_chars of a finite value into a buffer sized for it: the integer digits of the
// largest double (309), sign, point and exponent, and the digits asked for.
std::string ToChars(double value, std::chars_format format, int digits) {
    digits = std::max(digits, 0);
    std::string text(static_cast<std::size_t>(digits) + 330, '\0');
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, format, digits);
    if (result.ec != std::errc{}) throw ConvertError("number too long to be shown");
    text.resize(static_cast<std::size_t>(result.ptr - text.data()));
    return text;
}

Decimal ToDecimal(double value, int precision) {
    // One digit stands before the point, so precision - 1 decimals make precision significant
    // digits. Rounding happens here, and a carry already shows in the exponent: 9.99 at precision
    // 2 becomes "1.0e+01", hence digits "1" and exponent 2.
    const std::string scientific =
        ToChars(value, std::chars_format::scientific, std::max(precision, 1) - 1);
    std::string_view text(scientific);
    Decimal d;
    if (!text.empty() && text.front() == '-') {
        d.negative = true;
        text.remove_prefix(1);
    }
    std::size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (IsDigit(c)) d.digits += c;
    }
    std::string_view exp = text.substr(e + 1);
    // from_chars does not accept a plus sign, which to_chars writes before a nonnegative exponent.
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    int exp10 = 0;
    std::from_chars(exp.data(), exp.data() + exp.size(), exp10);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    // Scientific notation has one digit before the point, hence the 1: 123.45 is 1.2345e+02 and
    // gets 3, while 0.05 is 5e-02 and gets -1.
    d.exponent = exp10 + 1;
    return d;
}

std::string NonFinite(double value) {
    // Tested first because a comparison with not-a-number is false, which would make it read as
    // "INF" below.
    if (std::isnan(value)) return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string WithDecimalSeparator(std::string text) {
    for (char& c : text) {
        if (c == '.') c = formatSettings().decimalSeparator;
    }
    return text;
}

// The order of year, month and day in a date format, as the letters 'y', 'm', 'd'.
std::string FieldOrder(const std::string& format) {
    std::string order;
    for (char c : format) {
        // Setting this bit turns an ASCII capital into its small letter, so "YYYY" and "yyyy"
        // count alike. Only the first appearance of a letter fixes its place: "m/d/yyyy" gives
        // "mdy".
        char lower = static_cast<char>(c | 0x20);
        if ((lower == 'y' || lower == 'm' || lower == 'd') &&
            order.find(lower) == std::string::npos)
            order += lower;
    }
    // The result has three different letters in either case, which lets TextToDate index it
    // without a check and fill each field once.
    return order.size() == 3 ? order : "ymd";
}

std::string Padded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

FormatSettings& formatSettings() {
    // Created at the first call, so it is ready even for code that runs during static
    // initialisation. Callers get a reference, and what they change holds for the whole process.
    static FormatSettings settings;
    return settings;
}

bool TryTextToInt(std::string_view text, std::int32_t& value) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (!AllDigits(digits)) return false;
    std::int64_t magnitude = 0;
    for (char c : digits) {
        magnitude = magnitude * 10 + (c - '0');
        // Checked after every digit, so the 64-bit sum cannot overflow however long the text is.
        // The limit is one above INT32_MAX because "-2147483648" is valid; the positive 2147483648
        // is stopped after the sign is applied.
        if (magnitude > 2147483648LL) return false;
    }
    std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX) return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

std::int32_t TextToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryTextToInt(text, value)) Fail(text, "integer value");
    return value;
}

bool TryTextToFloat(std::string_view text, double& value) {
    const char separator = formatSettings().decimalSeparator;
    std::string plain;  // the text with '.' as separator and no '+', for from_chars
    std::size_t i = 0;
    // Copies digits to plain and moves i past them; the count returned lets the caller tell an
    // empty run from a valid one.
    auto digitRun = [&] {
        std::size_t start = i;
        while (i < text.size() && IsDigit(text[i])) plain += text[i++];
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    std::size_t mantissaDigits = digitRun();
    if (i < text.size() && text[i] == separator) {
        plain += '.';
        ++i;
        mantissaDigits += digitRun();
    }
    // Digits on one side of the separator are enough: with '.' as separator ".5" and "5." pass,
    // but "." and "-" do not.
    if (mantissaDigits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            if (text[i] == '-') plain += '-';
            ++i;
        }
        if (digitRun() == 0) return false;
    }
    // Anything left over, even a trailing space, makes the text invalid.
    if (i != text.size()) return false;
    double parsed = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    if (end != plain.data() + plain.size()) return false;
    // A value too small for a double reads as zero; one too large is refused.
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports both directions with the same error and leaves parsed alone, so the
        // text itself must tell them apart. "1e400" gives 401 and is refused; "1e-400" gives -399
        // and reads as zero.
        if (DecimalMagnitude(plain) > 0) return false;
        parsed = 0;
    } else if (ec != std::errc{}) {
        return false;
    }
    value = parsed;
    return true;
}

double TextToFloat(std::string_view text) {
    double value = 0;
    if (!TryTextToFloat(text, value)) Fail(text, "floating point value");
    return value;
}

bool TryTextToSingle(std::string_view text, float& value) {
    double parsed = 0;
    if (!TryTextToFloat(text, parsed)) return false;
    // From halfway between the largest single and the next power of two on, the nearest
    // single is infinity; below it, a value beyond the largest single rounds to it (a plain
    // conversion would be undefined there).
    constexpr double kOverflow = 0x1.ffffffp+127;
    if (std::fabs(parsed) >= kOverflow) return false;
    const double largest = std::numeric_limits<float>::max();
    value = static_cast<float>(std::clamp(parsed, -largest, largest));
    return true;
}

std::string FloatToText(double value, int precision) {
    if (!std::isfinite(value)) return NonFinite(value);
    // Also catches negative zero, which is shown without its sign.
    if (value == 0) return "0";
    Decimal d = ToDecimal(value, precision);
    const int n = static_cast<int>(d.digits.size());
    std::string text = d.negative ? "-" : "";
    // The lower limit is inclusive: 0.00001 has exponent -4 and stays in plain form, while
    // 0.000009 has -5 and becomes "9E-6".
    if (d.exponent > precision || d.exponent < -4) {
        text += d.digits.substr(0, 1);
        if (n > 1) text += "." + d.digits.substr(1);
        const int exp10 = d.exponent - 1;
        text += "E" + DecimalText(exp10);
        return WithDecimalSeparator(text);
    }
    // Three layouts by where the point falls: digits "5" with exponent -1 give "0.05", "12" with 4
    // gives "1200", and "125" with 2 gives "12.5".
    if (d.exponent <= 0) {
        text += "0." + std::string(static_cast<std::size_t>(-d.exponent), '0') + d.digits;
    } else if (n <= d.exponent) {
        text += d.digits + std::string(static_cast<std::size_t>(d.exponent - n), '0');
    } else {
        text += d.digits.substr(0, static_cast<std::size_t>(d.exponent)) + "." +
                d.digits.substr(static_cast<std::size_t>(d.exponent));
    }
    return WithDecimalSeparator(text);
}

std::string FloatToTextFixed(double value, int precision, int digits) {
    if (!std::isfinite(value)) return NonFinite(value);
    Decimal d = ToDecimal(value, precision);
    if (value != 0 && d.exponent > precision) return FloatToText(value, precision);
    // Decimals beyond the significant digits are written as zeros.
    const int kept = std::max(0, std::min(digits, precision - std::max(d.exponent, 0)));
    // For 123.456 with precision 4 and 3 digits, the integer part uses 3 of the 4 significant
    // digits, so kept is 1. The value is rounded to "123.5" and then padded to "123.500". Below 1
    // the integer part uses none, and zeros straight after the point count towards the precision.
    std::string text = ToChars(value, std::chars_format::fixed, kept);
    if (digits > kept) {
        // With no decimals asked for, to_chars writes no point, so it has to be added before the
        // zeros.
        if (kept == 0) text += '.';
        text.append(static_cast<std::size_t>(digits - kept), '0');
    }
    // A small negative value can round to nothing but zeros; -0.001 with 2 digits is shown as
    // "0.00", not "-0.00".
    if (text.front() == '-' && text.find_first_of("123456789") == std::string::npos)
        text.erase(0, 1);
    return WithDecimalSeparator(text);
}

std::string FormatDecimals(double value, int decimals) {
    // Lower case here, unlike NonFinite, to match printf. For the same reason the minus of a
    // "-0.00" stays.
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return WithDecimalSeparator(ToChars(value, std::chars_format::fixed, decimals));
}

std::string DecimalText(std::int64_t value) {
    return std::to_string(value);
}

bool IsValidDate(const Date& date) {
    if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12) return false;
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap years only when divisible by 400: 2000 has a 29 February, 1900 has
    // not. The month was checked above, so the table index is within 0 to 11.
    const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
    const int days = kDays[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
    return date.day >= 1 && date.day <= days;
}

bool IsValidTime(const TimeOfDay& time) {
    return time.hour >= 0 && time.hour <= 23 && time.minute >= 0 && time.minute <= 59 &&
           time.second >= 0 && time.second <= 59 && time.millisecond >= 0 &&
           time.millisecond <= 999;
}

TimeOfDay TextToTime(std::string_view text) {
    std::vector<std::string_view> parts = Split(text, formatSettings().timeSeparator);
    TimeOfDay time;
    // Without a third part the seconds keep their initial 0, so "8:05" is 8:05:00. The count check
    // below keeps the loop within these three slots.
    int* fields[3] = {&time.hour, &time.minute, &time.second};
    if (parts.size() < 2 || parts.size() > 3) Fail(text, "time");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!ParseUnsigned(parts[i], *fields[i])) Fail(text, "time");
    }
    if (!IsValidTime(time)) Fail(text, "time");
    return time;
}

Date TextToDate(std::string_view text) {
    std::vector<std::string_view> parts = Split(text, formatSettings().dateSeparator);
    if (parts.size() != 3) Fail(text, "date");
    const std::string order = FieldOrder(formatSettings().shortDateFormat);
    Date date;
    for (std::size_t i = 0; i < 3; ++i) {
        // With "m/d/yyyy" the order is "mdy", so "3/14/2025" fills month 3, day 14 and year 2025.
        // Range checks wait until all three are known, since the valid days depend on month and
        // year.
        int* field = order[i] == 'y' ? &date.year : order[i] == 'm' ? &date.month : &date.day;
        if (!ParseUnsigned(parts[i], *field)) Fail(text, "date");
    }
    if (!IsValidDate(date)) Fail(text, "date");
    return date;
}

std::string DateToText(const Date& date) {
    const std::string& format = formatSettings().shortDateFormat;
    std::string text;
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        const char lower = static_cast<char>(c | 0x20);
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c) ++run;
        if (lower == 'y') {
            // The length of the run of equal letters picks the width: for the year 2025, "yy"
            // gives "25" and "yyyy" gives "2025".
            text += run <= 2 ? Padded(date.year % 100, 2) : Padded(date.year, 4);
        } else if (lower == 'm') {
            text += Padded(date.month, run >= 2 ? 2 : 1);
        } else if (lower == 'd') {
            text += Padded(date.day, run >= 2 ? 2 : 1);
        } else {
            // Only '/' is replaced by the configured separator; other characters, such as '-', are
            // copied as they stand.
            text.append(run, c == '/' ? formatSettings().dateSeparator : c);
        }
        i += run;
    }
    return text;
}

Date EncodeDate(int year, int month, int day) {
    Date date{year, month, day};
    if (!IsValidDate(date)) {
        const char sep = formatSettings().dateSeparator;
        Fail(DecimalText(year) + sep + DecimalText(month) + sep + DecimalText(day), "date");
    }
    return date;
}

TimeOfDay EncodeTime(int hour, int minute, int second, int millisecond) {
    TimeOfDay time{hour, minute, second, millisecond};
    if (!IsValidTime(time)) {
        const char sep = formatSettings().timeSeparator;
        Fail(DecimalText(hour) + sep + Padded(minute, 2) + sep + Padded(second, 2), "time");
    }
    return time;
}

namespace {
std::tm LocalTm(std::chrono::system_clock::time_point when) {
    return LocalCalendarTime(std::chrono::system_clock::to_time_t(when));
}
}  // namespace

Date LocalDate(std::chrono::system_clock::time_point when) {
    std::tm tm = LocalTm(when);
    // std::tm counts years from 1900 and months from 0.
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

TimeOfDay LocalTime(std::chrono::system_clock::time_point when) {
    std::tm tm = LocalTm(when);
    // std::tm has no field below the second, so the milliseconds come from the time point itself.
    // floor rounds down even before 1970, which keeps the remainder within 0 to 999 ms.
    auto sinceSecond = when - std::chrono::floor<std::chrono::seconds>(when);
    int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count());
    return TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
}

}  // namespace platform
