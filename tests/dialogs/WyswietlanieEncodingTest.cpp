// The display lines' registers and values without any window.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "device/WyswietlanieEncoding.h"
#include "platform/Convert.h"

using namespace device;

namespace {

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

TEST(LineEncoding, EachLineHasItsFourRegistersAndTwoAlarmValues) {
    const LineRegisters one = LineRegistersOf(0);
    EXPECT_EQ(one.digits, 4006);
    EXPECT_EQ(one.alarmOn, 4009);
    EXPECT_EQ(one.alarmValue1, 7610);
    EXPECT_EQ(one.alarmValue2, 7611);
    const LineRegisters four = LineRegistersOf(3);
    EXPECT_EQ(four.digits, 4018);
    EXPECT_EQ(four.format, 4019);
    EXPECT_EQ(four.shownRegister, 4020);
    EXPECT_EQ(four.alarmOn, 4021);
    EXPECT_EQ(four.alarmValue1, 7616);
    EXPECT_EQ(four.alarmValue2, 7617);
}

TEST(LineEncoding, LineOneCannotBeSwitchedOffAndNoLineTakesMoreThanTwentyDigits) {
    for (int line = 0; line < kDisplayLineCount; ++line) {
        EXPECT_EQ(DigitsAcceptable(line, 0), line != 0) << line;
        EXPECT_TRUE(DigitsAcceptable(line, 1)) << line;
        EXPECT_TRUE(DigitsAcceptable(line, 20)) << line;
        EXPECT_FALSE(DigitsAcceptable(line, 21)) << line;
        EXPECT_FALSE(DigitsAcceptable(line, -1)) << line;
    }
}

TEST(LineEncoding, ListPositionsOutsideTheListAreNoEntryAndNoEntryGoesOutAs65535) {
    EXPECT_EQ(ListPosition(0, 7), 0);
    EXPECT_EQ(ListPosition(6, 7), 6);
    EXPECT_EQ(ListPosition(7, 7), -1);
    EXPECT_EQ(ListPosition(149, kShownRegisterCount), 149);
    EXPECT_EQ(ListPosition(150, kShownRegisterCount), -1);
    EXPECT_EQ(ListPosition(65535, kShownRegisterCount), -1);
    EXPECT_EQ(ListRegisterValue(3), 3u);
    EXPECT_EQ(ListRegisterValue(-1) & 0xFFFF, 65535u);
    EXPECT_EQ(kLineFormats.size(), 7u);
    EXPECT_STREQ(kLineFormats[6], "integer 0.000");
}

TEST(LineEncoding, AlarmValuesReadAsTheWidenedSingle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::uint32_t pattern;
        const char* text;
    };
    const Case cases[] = {
        {Bits(0.1f), "0.100000001490116"},
        {Bits(100.0f), "100"},
        {Bits(1.5f), "1.5"},
        {Bits(-2000.0f), "-2000"},
        {0, "0"},
        {Bits(nan), "NAN"},
        {0xFFC00001u, "NAN"},  // a NaN with its sign bit set
        {Bits(inf), "INF"},
        {Bits(-inf), "-INF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlarmValueText(c.pattern), c.text) << std::hex << c.pattern;
}

TEST(LineEncoding, AlarmTextsAreTakenOnlyAsFiniteSingles) {
    platform::formatSettings().decimalSeparator = '.';
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"1.5", 1.5f}, {"-2e3", -2000.0f}, {"0.1", 0.1f}, {"100", 100.0f},
        {"1,5", {}},   {"1e39", {}},       {"-1e39", {}}, {"NAN", {}},
        {"INF", {}},   {"-INF", {}},       {"", {}},      {"abc", {}},
    };
    for (const Case& c : cases) {
        std::uint32_t pattern = 0xDEADBEEF;
        EXPECT_EQ(TryAlarmValue(c.text, pattern), c.value.has_value()) << c.text;
        EXPECT_EQ(pattern, c.value ? Bits(*c.value) : 0xDEADBEEF) << c.text;
    }
    // What a value reads as is taken back to the same pattern.
    std::uint32_t pattern = 0;
    ASSERT_TRUE(TryAlarmValue(AlarmValueText(Bits(0.1f)), pattern));
    EXPECT_EQ(pattern, Bits(0.1f));
}

}  // namespace
