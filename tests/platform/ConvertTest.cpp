// Conversions of the operator's texts under the settings the main window fixes at start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Convert.h"
#include "support/Environment.h"

using namespace platform;

namespace {

// Gives each test the same known settings. formatSettings() returns a reference to shared state,
// so whatever a test writes there is seen by the conversions it calls next. The constructor runs
// before each test body and the destructor after it, so a test may change the settings freely
// without affecting the one that follows.
class ConvertTest : public ::testing::Test {
  protected:
    ConvertTest() {
        FormatSettings& s = formatSettings();
        s.decimalSeparator = '.';
        // The slash in the two date formats is a placeholder for this character, not a literal:
        // with '-' set here, 7 March 2005 is written 2005-03-07, and the text 2005/3/5 is refused.
        s.dateSeparator = '-';
        s.shortDateFormat = "yyyy/mm/dd";
        s.longDateFormat = "yyyy/mm/dd";
    }
    // Runs even when an assertion in the test has failed, so changed separators do not leak into
    // later tests.
    ~ConvertTest() override { formatSettings() = FormatSettings{}; }
};

// The message a failed conversion carries, or nothing when it converted.
template <typename F>
std::optional<std::string> FailureOf(F convert) {
    // Only ConvertError counts as a refusal. Any other exception passes through and fails the test
    // that called. The converted value is dropped, so callers that need it must store it from
    // inside the callable.
    try {
        convert();
    } catch (const ConvertError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST_F(ConvertTest, TextToIntegerTakesASignAndDecimalDigitsWithin32Bits) {
    struct Case {
        const char* text;
        // An empty optional marks a text that must be refused.
        std::optional<std::int32_t> value;
    };
    // The rows on both sides of each 32-bit limit pin the range: 2147483647 converts and
    // 2147483648 does not. The lowest value is spelt as a subtraction because 2147483648 by itself
    // does not fit a 32-bit int.
    const Case cases[] = {
        {"1", 1},
        {"247", 247},
        {"0", 0},
        {"-1", -1},
        {"-3", -3},
        {"+5", 5},
        {"007", 7},
        {"70000", 70000},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12x", std::nullopt},
        {"x", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so a conversion that reports success without storing a result
        // fails the value check below.
        std::int32_t value = 12345;
        EXPECT_EQ(TryTextToInt(c.text, value), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
    // The throwing form is checked for its message, which quotes the text as it was given.
    EXPECT_EQ(FailureOf([] { TextToInt("abc"); }), "'abc' is not a valid integer value");
}

TEST_F(ConvertTest, TextToFloatTakesAFullStopSignAndExponent) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Range errors are treated differently at the two ends: 1e-400 is too small and becomes zero,
    // while 1e999 is too large and is refused. Hexadecimal, inf and nan spellings are refused too,
    // although strtod would accept them. The refusal of 1,5 depends on the fixture's decimal
    // separator.
    const Case cases[] = {
        {"1.5", 1.5},
        {"-2e3", -2000.0},
        {"0.1", 0.1},
        {"+3", 3.0},
        {"100", 100.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"1E+2", 100.0},
        {"2.5e-1", 0.25},
        {"1e-400", 0.0},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"1.5.2", std::nullopt},
        {" 1.5", std::nullopt},
        {"1.5 ", std::nullopt},
        {"1e999", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x1p3", std::nullopt},
    };
    for (const Case& c : cases) {
        double value = 12345;
        EXPECT_EQ(TryTextToFloat(c.text, value), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(value, *c.value) << c.text;
        }
    }
    EXPECT_EQ(FailureOf([] { TextToFloat("1,5"); }), "'1,5' is not a valid floating point value");
}

TEST_F(ConvertTest, TextToSingleRoundsToTheNearestFiniteSingle) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const float largest = std::numeric_limits<float>::max();
    // Singles near the top lie about 2.03e31 apart, so the point halfway between the largest and
    // the next step is about 3.40282357e38. 3.40282356e38 lies below it and rounds down to the
    // largest; 3.4028236e38 lies above it, would round to infinity and is refused.
    const Case cases[] = {
        {"0.1", 0.1f},
        {"-2e3", -2000.0f},
        {"3.4028234663852886e38", largest},  // the largest single, exactly
        {"-3.4028234663852886e38", -largest},
        {"1e-50", 0.0f},             // below the smallest single: zero, as a double takes 1e-400
        {"3.40282356e38", largest},  // beyond the largest single, but nearest to it
        {"-3.40282356e38", -largest},
        {"3.4028236e38", std::nullopt},  // nearest to infinity
        {"1e39", std::nullopt},
        {"-1e39", std::nullopt},
        {"1e999", std::nullopt},
        {"NAN", std::nullopt},
        {"INF", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        float value = 12345;
        EXPECT_EQ(TryTextToSingle(c.text, value), c.value.has_value()) << c.text;
        // Checked for refused texts as well: the output must then still hold the 12345 it started
        // with.
        EXPECT_EQ(value, c.value.value_or(12345)) << c.text;
    }
}

TEST_F(ConvertTest, NumbersToText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* general;  // at most 15 significant digits
        const char* fixed;    // precision 10, two decimals
        const char* printf2;  // "%.2f"
    };
    // The fixed column rounds to 10 significant digits before it applies two decimals, so
    // 123456789.456 becomes 123456789.5 and is written 123456789.50, where printf gives
    // 123456789.46. Ten digits before the point still fit, but the eleven of 12345678901 switch to
    // an exponent. The general column does the same past 15 digits, and for small values between
    // 0.00001 and 0.000001.
    const Case cases[] = {
        {static_cast<double>(0.1f), "0.100000001490116", "0.10", "0.10"},
        {100, "100", "100.00", "100.00"},
        {1.5, "1.5", "1.50", "1.50"},
        {0, "0", "0.00", "0.00"},
        {4, "4", "4.00", "4.00"},
        {20, "20", "20.00", "20.00"},
        {6.25, "6.25", "6.25", "6.25"},
        {-25, "-25", "-25.00", "-25.00"},
        {-2000, "-2000", "-2000.00", "-2000.00"},
        {99.999, "99.999", "100.00", "100.00"},
        {0.00001, "0.00001", "0.00", "0.00"},
        {0.000001, "1E-6", "0.00", "0.00"},
        {123456789012345.0, "123456789012345", "1.23456789E14", "123456789012345.00"},
        {1e15, "1E15", "1E15", "1000000000000000.00"},
        {1.5e20, "1.5E20", "1.5E20", "150000000000000000000.00"},
        {123456789.456, "123456789.456", "123456789.50", "123456789.46"},
        {1234567890.0, "1234567890", "1234567890.00", "1234567890.00"},
        {12345678901.0, "12345678901", "1.23456789E10", "12345678901.00"},
        {static_cast<double>(3.14159274f), "3.14159274101257", "3.14", "3.14"},
        {nan, "NAN", "NAN", "nan"},
        {inf, "INF", "INF", "inf"},
        {-inf, "-INF", "-INF", "-inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToText(c.value), c.general) << c.general;
        EXPECT_EQ(FloatToTextFixed(c.value, 10, 2), c.fixed) << c.general;
        EXPECT_EQ(FormatDecimals(c.value, 2), c.printf2) << c.general;
    }
}

TEST_F(ConvertTest, ExtremePrecisionsAndMagnitudesGiveWholeTexts) {
    const double values[] = {std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(), 0.1, -1e-300};
    for (double v : values) {
        for (int decimals : {0, 2, 17, 60, 400, 1100}) {
            // The longest text is the negative maximum with 1100 decimals: a sign, 309 digits, a
            // point and the decimals, 1411 characters in all.
            std::vector<char> expected(2000);
            std::snprintf(expected.data(), expected.size(), "%.*f", decimals, v);
            EXPECT_EQ(FormatDecimals(v, decimals), expected.data()) << v << " " << decimals;
        }
        // 15 digits are not enough to read a value back: the largest double becomes
        // 1.79769313486232E308, which is rounded up beyond the range of a double.
        for (int precision : {15, 17, 40, 800}) {
            const std::string text = FloatToText(v, precision);
            // From 17 significant digits on, every double comes back exactly.
            if (precision >= 17) {
                EXPECT_EQ(TextToFloat(text), v) << text;
            }
            // Catches stray characters, such as a NUL left over from a buffer, at every precision.
            EXPECT_EQ(text.find_first_not_of("-0123456789.E"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(FloatToText(std::numeric_limits<double>::max()), "1.79769313486232E308");
    std::vector<char> big(400);
    std::snprintf(big.data(), big.size(), "%.2f", std::numeric_limits<double>::max());
    // Precision 400 exceeds the 309 digits before the point, so no exponent is used and the text
    // must equal printf's.
    EXPECT_EQ(FloatToTextFixed(std::numeric_limits<double>::max(), 400, 2), big.data());
}

TEST_F(ConvertTest, TheCoefficientLineReadsAsPrintfWritesIt) {
    const std::string label =
        "y = " + FormatDecimals(6.25, 2) + " * x + " + FormatDecimals(-25.0, 2);
    // The sign of a negative second coefficient stays behind the plus.
    EXPECT_EQ(label, "y = 6.25 * x + -25.00");
}

TEST_F(ConvertTest, DecimalTextOfAnInteger) {
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(305), "305");
    EXPECT_EQ(DecimalText(-5), "-5");
    // This value needs more than a signed 32-bit parameter; narrowed to one, it would come out as
    // -1.
    EXPECT_EQ(DecimalText(4294967295LL), "4294967295");
}

// Each text converts to its value, or fails with "'<text>' is not a valid <what>".
template <typename Value, typename Convert>
void ExpectConversions(const std::vector<std::pair<const char*, std::optional<Value>>>& cases,
                       Convert convert, const std::string& what) {
    for (const auto& [text, expected] : cases) {
        std::optional<Value> got;
        // When the conversion throws, the assignment never happens and got stays empty, so one
        // call yields both the value and the message.
        const auto failure = FailureOf([&] { got = convert(text); });
        if (expected) {
            EXPECT_EQ(got, expected) << text;
            EXPECT_EQ(failure, std::nullopt) << text;
        } else {
            // A text that converts when it should not leaves failure empty, which never equals a
            // message, so this check fails then too.
            EXPECT_EQ(failure, "'" + std::string(text) + "' is not a valid " + what);
        }
    }
}

TEST_F(ConvertTest, TextToTimeOfDay) {
    // Value is named explicitly because it cannot be deduced from a braced list. The rows show
    // that seconds may be left out and count as zero, but one part or four are refused, as is hour
    // 24.
    ExpectConversions<TimeOfDay>(
        {
            {"9:7:00", TimeOfDay{9, 7, 0, 0}},
            {"0:0:00", TimeOfDay{0, 0, 0, 0}},
            {"7:45:00", TimeOfDay{7, 45, 0, 0}},
            {"23:59:59", TimeOfDay{23, 59, 59, 0}},
            {"09:07", TimeOfDay{9, 7, 0, 0}},
            {"24:0:00", std::nullopt},
            {"12:60:00", std::nullopt},
            {"12:0:60", std::nullopt},
            {"1:2:3:4", std::nullopt},
            {"9", std::nullopt},
            {"", std::nullopt},
            {"a:b:c", std::nullopt},
            {"-1:0:00", std::nullopt},
            {"9.7.00", std::nullopt},
        },
        [](const char* text) { return TextToTime(text); }, "time");
}

TEST_F(ConvertTest, TextToDateReadsYearMonthDay) {
    // The leap rows cover the century rule: 2000 divides by 400 and has a 29 February, 1900 does
    // not. A short year is taken literally, so 5-3-5 is in year 5. 5-3-2005 fails because its last
    // part is read as the day.
    ExpectConversions<Date>(
        {
            {"2005-3-5", Date{2005, 3, 5}},
            {"2005-03-07", Date{2005, 3, 7}},
            {"2024-2-29", Date{2024, 2, 29}},
            {"2000-2-29", Date{2000, 2, 29}},
            {"2026-12-31", Date{2026, 12, 31}},
            {"5-3-5", Date{5, 3, 5}},
            {"0-0-0", std::nullopt},
            {"2023-2-29", std::nullopt},
            {"1900-2-29", std::nullopt},
            {"2005-13-1", std::nullopt},
            {"2005-0-1", std::nullopt},
            {"2005-4-31", std::nullopt},
            {"2005-4-0", std::nullopt},
            {"5-3-2005", std::nullopt},
            {"2005/3/5", std::nullopt},
            {"2005-3", std::nullopt},
            {"", std::nullopt},
            {"2005-x-5", std::nullopt},
        },
        [](const char* text) { return TextToDate(text); }, "date");
}

TEST_F(ConvertTest, DatesFollowTheDateSettings) {
    EXPECT_EQ(DateToText(Date{2005, 3, 7}), "2005-03-07");
    // Changes made in mid-test take effect on the next call. The format sets the order for reading
    // as well as writing; output pads to 07.03.2005, yet 7.3.2005 is accepted.
    formatSettings().dateSeparator = '.';
    formatSettings().shortDateFormat = "dd/mm/yyyy";
    EXPECT_EQ(DateToText(Date{2005, 3, 7}), "07.03.2005");
    EXPECT_EQ(TextToDate("7.3.2005"), (Date{2005, 3, 7}));
    formatSettings().decimalSeparator = ',';
    double value = 0;
    EXPECT_TRUE(TryTextToFloat("1,5", value));
    EXPECT_EQ(FloatToText(1.5), "1,5");
}

TEST_F(ConvertTest, EncodingRefusesWhatIsNoDateOrTime) {
    EXPECT_EQ(EncodeTime(7, 45), (TimeOfDay{7, 45, 0, 0}));
    // No text was given here, so the message is built from the numbers: times are padded and get
    // zero seconds, dates are not padded.
    EXPECT_EQ(FailureOf([] { EncodeTime(24, 0); }), "'24:00:00' is not a valid time");
    EXPECT_EQ(FailureOf([] { EncodeTime(12, 60); }), "'12:60:00' is not a valid time");
    EXPECT_EQ(EncodeDate(2005, 3, 5), (Date{2005, 3, 5}));
    EXPECT_EQ(FailureOf([] { EncodeDate(0, 0, 0); }), "'0-0-0' is not a valid date");
}

TEST_F(ConvertTest, LocalDateAndTimeOfAnInstant) {
    // With a zone of zero offset, local time equals the UTC instant built below, so the expected
    // values do not depend on the machine's own zone.
    testsupport::SetTimeZone("UTC0");
    const auto when = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} +
                      std::chrono::hours{9} + std::chrono::minutes{7} + std::chrono::seconds{45} +
                      std::chrono::milliseconds{250};
    EXPECT_EQ(LocalDate(when), (Date{2026, 3, 5}));
    EXPECT_EQ(LocalTime(when), (TimeOfDay{9, 7, 45, 250}));
}

}  // namespace
