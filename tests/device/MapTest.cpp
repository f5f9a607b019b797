// The description of the display: its blocks and fields, read by the windows, the companion
// and the simulated display alike.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <set>

#include "device/CzasEncoding.h"
#include "device/Map.h"
#include "platform/Convert.h"

namespace {

using namespace device;

std::uint32_t F(float v) {
    return std::bit_cast<std::uint32_t>(v);
}

// A view over a few registers, the factory value for every other one.
RegisterView View(std::map<int, std::uint32_t> values) {
    return [values = std::move(values)](int r) {
        const auto it = values.find(r);
        return it != values.end() ? it->second : FactoryValue(r);
    };
}

TEST(Map, EveryBlockOfTheRegisterMapOnceWithItsWindowAndFieldsInsideIt) {
    const std::map<int, std::pair<int, std::string>> expected = {
        {4000, {3, "TForm3"}},  {4003, {3, "TForm8"}}, {4006, {16, "TForm4"}},
        {4022, {3, "TForm5"}},  {4025, {4, "TForm6"}}, {4029, {2, "TForm7"}},
        {4300, {60, "TForm8"}}, {7610, {8, "TForm4"}}, {7643, {6, "TForm9"}}};
    std::map<int, std::pair<int, std::string>> seen;
    std::set<int> described;
    std::set<std::string> names;
    for (const Block& b : Blocks()) {
        seen[b.registers.start] = {b.registers.count, b.window};
        EXPECT_TRUE(InOneArea(b.registers.start, b.registers.count)) << b.key;
        for (const RegisterBlock& w : b.writes)
            EXPECT_TRUE(b.registers.Contains(w.start) && b.registers.Contains(w.End() - 1))
                << b.key;
        for (const Field& f : b.fields) {
            EXPECT_TRUE(b.registers.Contains(f.reg)) << f.name;
            EXPECT_TRUE(described.insert(f.reg).second) << f.reg << " described twice";
            EXPECT_TRUE(names.insert(b.key + ": " + f.name).second) << f.name;
            EXPECT_EQ(FieldOf(f.reg), &f);
        }
    }
    EXPECT_EQ(seen, expected);
    // The recalibration writes a and b of each input, never 7645 and 7646.
    EXPECT_EQ(FieldOf(7645), nullptr);
    EXPECT_EQ(BlockNamed("coefficients")->writes.size(), 2u);
    // A restore writes the display's own line last of the blocks a backup keeps.
    EXPECT_EQ(Blocks()[6].key, "serial");
}

TEST(Map, FieldsReadAsTheCompanionShowsThem) {
    struct Case {
        int reg;
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {4001, 3, "8o1"},
        {4002, 9, "115200"},
        {4002, 65535, "none"},
        {4002, 12, "unknown code 12"},
        {4003, 10, "1000 ms"},
        {4007, 1, "\"float 0.0\""},
        {4007, 65535, "none"},
        {4008, 149, "7649"},
        {4008, 150, "unknown 150"},
        {4009, 0, "off"},
        {7610, F(0.1f), "0.100000001490116"},
        {4027, 630, "06:30"},
        {4028, 2460, "no time of day (2460)"},
        {4300, 0, "0 (not polled)"},
        {4304, 5, "5 s"},
        {4305, 1, "04"},
        {4303, 6, "\"6 - float\""},
        {7643, F(0.1f), "0.1"},
    };
    for (const Case& c : cases) {
        const Field* f = FieldOf(c.reg);
        ASSERT_NE(f, nullptr) << c.reg;
        EXPECT_EQ(FieldText(*f, View({{c.reg, c.value}})), c.text) << f->name;
        // And back: the words stand for a register that reads as the same words.
        std::uint32_t back = 0;
        ASSERT_TRUE(FieldValueOf(*f, c.text, back)) << f->name << " " << c.text;
        EXPECT_EQ(FieldText(*f, View({{c.reg, back}})), c.text) << f->name;
    }
}

// Whatever a field of a backup shows in words is read back by its value, and words no field
// shows are none.
TEST(Map, EveryFieldsWordsReadBackToWhatTheyShow) {
    for (const Block& block : Blocks()) {
        for (const Field& f : block.fields) {
            for (const std::uint32_t v : {f.factory, 0u, 1u, 7u, 2359u, 65535u, f.window.high}) {
                if (RegisterWidth(f.reg) == 2 && v > 0xFFFF) continue;  // no 16-bit register's
                const std::string text = FieldText(f, View({{f.reg, v}}));
                std::uint32_t back = 0;
                ASSERT_TRUE(FieldValueOf(f, text, back)) << f.name << ": " << text;
                EXPECT_EQ(FieldText(f, View({{f.reg, back}})), text) << f.name;
            }
        }
    }
    const struct {
        int reg;
        const char* text;
    } none[] = {{4025, ""}, {4025, "80 "}, {4025, "-1"}, {4025, "65536"}, {4025, "8O"},
                {4027, "6:3O"}, {4027, "06-30"}, {4002, "9601"}, {4009, "yes"},
                {4007, "float 0.0"}, {7610, "ten"}, {4003, "1050 ms"}, {4300, "0"}};
    for (const auto& c : none) {
        std::uint32_t back = 0;
        EXPECT_FALSE(FieldValueOf(*FieldOf(c.reg), c.text, back)) << c.reg << " '" << c.text << "'";
    }
}

// What a window stores and what a display holds differ on purpose; a restore takes back what a
// display held, the simulated display takes what a window sends.
TEST(Map, HeldValuesBeyondWhatAWindowStoresAndRefusalsNamingTheField) {
    const Field& timeout = *FieldOf(4003);
    EXPECT_FALSE(timeout.window.Contains(0));
    EXPECT_TRUE(timeout.held.Contains(0));
    struct Case {
        std::map<int, std::uint32_t> values;
        int reg;
        const char* refusal;  // "" when the display holds it
    } cases[] = {
        {{{4003, 0}}, 4003, ""},
        {{{4003, 61}}, 4003, "time-out: 61 is not 0 .. 60 (x 100 ms)"},
        {{{4004, 65535}}, 4004, ""},
        {{{4001, 65535}}, 4001, "framing: 65535 is not a framing code 0 .. 3"},
        {{{4000, 0}}, 4000, "address: 0 is not 1 .. 247"},
        {{{4006, 0}}, 4006, "line 1 digits: 0 is not 1 .. 20"},
        {{{4010, 0}}, 4010, ""},
        {{{4025, 101}}, 4025, "day brightness: 101 is not 0 .. 100"},
        {{{4027, 1260}}, 4027, "day from: 1260 is not a time of day (hour x 100 + minute)"},
        {{{7611, F(INFINITY)}}, 7611, "line 1 alarm value 2: INF is not a finite number"},
        // A slave the display does not poll keeps whatever its record holds.
        {{{4306, 0}, {4308, 0}, {4311, 9}}, 4308, ""},
        {{{4300, 5}, {4302, 11}}, 4302, "device 1 registers: 11 is not 1 .. 10"},
        {{{4300, 5}, {4303, 65535}}, 4303, ""},
        {{{4300, 248}}, 4300, "device 1 address: 248 is not 0 .. 247"},
    };
    for (const Case& c : cases) {
        const RegisterView at = View(c.values);
        EXPECT_EQ(Refusal(*FieldOf(c.reg), at), c.refusal) << c.reg;
        EXPECT_EQ(Holdable(c.reg, at), std::string(c.refusal).empty()) << c.reg;
    }
}

TEST(Map, AFieldIsHeldOnlyWithThoseItBelongsWith) {
    // Polling slave 3 needs its whole record to be one a window would send.
    EXPECT_FALSE(Holdable(4312, View({{4312, 9}})));
    EXPECT_TRUE(Holdable(4312, View({{4312, 9}, {4314, 2}, {4316, 1}})));
    // The clock's three registers are one moment, within the years the display keeps.
    EXPECT_TRUE(Holdable(4024, View({{4022, 2026}, {4023, 1231}, {4024, 2359}})));
    EXPECT_FALSE(Holdable(4024, View({{4022, 2026}, {4023, 230}, {4024, 1200}})));
    EXPECT_FALSE(Holdable(4023, View({{4022, 1999}, {4023, 101}, {4024, 0}})));
    // A register no field describes takes anything.
    EXPECT_TRUE(Holdable(7645, View({{7645, F(NAN)}})));
}

// The checks without conversions answer as the conversions the clock window reads through.
TEST(Map, TimeAndDateChecksAgreeWithTheConversions) {
    platform::FormatSettings& s = platform::formatSettings();
    s.dateSeparator = '-';
    s.shortDateFormat = s.longDateFormat = "yyyy/mm/dd";
    for (std::uint32_t v = 0; v < 2500; v += 7) {
        bool converts = true;
        try {
            HourMinuteTime(v);
        } catch (const platform::ConvertError&) {
            converts = false;
        }
        EXPECT_EQ(IsHourMinute(v), converts) << v;
    }
    for (std::uint32_t year : {0u, 1u, 2024u, 2100u, 9999u, 10000u})
        for (std::uint32_t monthDay = 0; monthDay < 1400; monthDay += 3) {
            bool converts = true;
            try {
                ClockDate(year, monthDay);
            } catch (const platform::ConvertError&) {
                converts = false;
            }
            EXPECT_EQ(IsClockDate(year, monthDay), converts) << year << " " << monthDay;
        }
    s = platform::FormatSettings{};
}

}  // namespace
