// The display's clock registers without any window, under the start-up conversion settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/CzasEncoding.h"

using namespace device;

namespace {

using platform::Date;
using platform::TimeOfDay;

// The conversions go through the process-wide format settings, so the constructor sets the
// separator and the year, month, day order the expected texts rely on, and the destructor puts the
// defaults back for whatever test runs next in the same process.
class ClockEncoding : public ::testing::Test {
  protected:
    ClockEncoding() {
        platform::FormatSettings& s = platform::formatSettings();
        s.dateSeparator = '-';
        s.shortDateFormat = "yyyy/mm/dd";
    }
    ~ClockEncoding() override { platform::formatSettings() = platform::FormatSettings{}; }

    // A conversion that returns normally gives nullopt, which equals no message, so a value
    // wrongly accepted fails the comparison. Only ConvertError is caught; another exception leaves
    // the helper and fails the test.
    template <typename F>
    static std::optional<std::string> FailureOf(F convert) {
        try {
            convert();
        } catch (const platform::ConvertError& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }
};

TEST_F(ClockEncoding, DateAndTimeBecomeThreeRegistersWithoutSeconds) {
    // Month x 100 + day and hour x 100 + minute: 3 x 100 + 5 = 305, 9 x 100 + 7 = 907. Seconds are
    // cut, not rounded, so 23:59:59.999 stays 2359 and the date does not move on.
    EXPECT_EQ(EncodeClockRegisters(Date{2026, 3, 5}, TimeOfDay{9, 7, 45, 500}),
              (ClockRegisters{2026, 305, 907}));
    EXPECT_EQ(EncodeClockRegisters(Date{2026, 12, 31}, TimeOfDay{23, 59, 59, 999}),
              (ClockRegisters{2026, 1231, 2359}));
    EXPECT_EQ(HourMinuteValue(TimeOfDay{0, 0, 30}), 0u);
    EXPECT_EQ(HourMinuteValue(TimeOfDay{7, 45, 30}), 745u);
}

TEST_F(ClockEncoding, RegistersReadThroughTheirTextsWithoutLeadingZeros) {
    EXPECT_EQ(HourMinuteText(907), "9:7:00");
    EXPECT_EQ(HourMinuteText(0), "0:0:00");
    EXPECT_EQ(ClockDateText(2026, 305), "2026-3-5");
    // The text is built without a check, so zeros give a text too; it is ClockDate that refuses
    // them.
    EXPECT_EQ(ClockDateText(0, 0), "0-0-0");
    EXPECT_EQ(HourMinuteTime(907), (TimeOfDay{9, 7, 0}));
    EXPECT_EQ(HourMinuteTime(2359), (TimeOfDay{23, 59, 0}));
    EXPECT_EQ(ClockDate(2026, 305), (Date{2026, 3, 5}));
    EXPECT_EQ(ClockDate(2024, 229), (Date{2024, 2, 29}));
}

TEST_F(ClockEncoding, TheYearIsTheOneTheRegisterHolds) {
    EXPECT_EQ(ClockDate(99, 305), (Date{99, 3, 5}));
    EXPECT_EQ(ClockDate(1, 101), (Date{1, 1, 1}));
    EXPECT_EQ(ClockDate(9999, 1231), (Date{9999, 12, 31}));
}

TEST_F(ClockEncoding, ImpossibleValuesFailWithTheBuiltText) {
    // The message quotes the text split from the registers: 1305 is month 13, day 5.
    const struct {
        std::uint32_t year, monthDay;
        const char* message;
    } dates[] = {
        {0, 0, "'0-0-0' is not a valid date"},
        {0, 305, "'0-3-5' is not a valid date"},
        {2026, 1305, "'2026-13-5' is not a valid date"},
        {2026, 231, "'2026-2-31' is not a valid date"},
        {2025, 229, "'2025-2-29' is not a valid date"},
        {10000, 101, "'10000-1-1' is not a valid date"},
    };
    for (const auto& d : dates)
        EXPECT_EQ(FailureOf([&] { ClockDate(d.year, d.monthDay); }), d.message) << d.message;
    EXPECT_EQ(FailureOf([] { HourMinuteTime(2500); }), "'25:0:00' is not a valid time");
    EXPECT_EQ(FailureOf([] { HourMinuteTime(2400); }), "'24:0:00' is not a valid time");
    EXPECT_EQ(FailureOf([] { HourMinuteTime(1260); }), "'12:60:00' is not a valid time");
}

TEST_F(ClockEncoding, SynchronisationWaitsForTheNextWholeMinute) {
    // The wait is (60 - second) x 1000; at second 0 it is a whole minute, not 0.
    EXPECT_EQ(SynchronisationDelayMs(59), 1000);
    EXPECT_EQ(SynchronisationDelayMs(30), 30000);
    EXPECT_EQ(SynchronisationDelayMs(0), 60000);
}

}  // namespace
