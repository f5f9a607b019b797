/*
 * Describes the display's registers as a table of blocks and fields, and uses it to turn register
 * values into text, text back into values, and bad values into refusals. Lookups go from a
 * register or key to a block or field; the field's encoding then picks the branch in FieldText,
 * FieldValueOf, Valid and Allowed, so a new encoding has to be considered in all four. Checks read
 * through a RegisterView and not from one value, because a date needs its year and a slave record
 * its address.
 */
#include "device/Map.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "device/CzasEncoding.h"
#include "device/JasnoscEncoding.h"
#include "device/StatusEncoding.h"
#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "device/WspolczynnikiEncoding.h"
#include "device/WyswietlanieEncoding.h"
#include "platform/Convert.h"

namespace device {

namespace {

using slaves::kBusSpeeds;

// Only a view: the field goes on pointing at the caller's array, which therefore has to outlive
// the table.
template <std::size_t N>
std::span<const char* const> ListOf(const std::array<const char*, N>& items) {
    return {items.data(), items.size()};
}

// A register holds a float as its 32-bit pattern, 1.0f being 0x3F800000, so factory values of
// floats go through here to fit the same integer member as the others.
std::uint32_t FloatBits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The same range for a window and a display.
Range Both(std::uint32_t low, std::uint32_t high, bool noneAllowed = false) {
    return {low, high, noneAllowed};
}

// Excludes no 32-bit value. Valid puts its own test on floats, times and dates; a base register or
// a flag word is taken as it is.
Range Anything() {
    return {0, 0xFFFFFFFFu, false};
}

// `window` is the range WindowStores tests an entry against, `held` the one Valid tests a
// display's value against. They can differ: the year is 1..9999 in the window and 2000..2099 in
// the display.
Field Make(std::string name, int reg, Encoding encoding, Range window, Range held,
           std::uint32_t factory = 0) {
    Field f;
    f.name = std::move(name);
    f.reg = reg;
    f.encoding = encoding;
    f.window = window;
    f.held = held;
    f.factory = factory;
    return f;
}

Field ListField(std::string name, int reg, Encoding encoding, std::span<const char* const> items,
                const char* codeName, bool noneAllowed, std::uint32_t factory) {
    // Values are positions in the list, so three texts give 0..2. The list must not be empty, or
    // the subtraction would wrap to the largest number.
    const Range r = Both(0, static_cast<std::uint32_t>(items.size() - 1), noneAllowed);
    Field f = Make(std::move(name), reg, encoding, r, r, factory);
    f.items = items;
    // Allowed builds its text from this name for Framing, SpeedCode and Item, where it must not be
    // null. PlainItem lists its texts instead, so nullptr is fine there.
    f.codeName = codeName;
    return f;
}

Field SpeedField(std::string name, int reg, bool noneAllowed, std::uint32_t factory) {
    // The register holds a position in kBusSpeeds, not a speed. The field's items stay empty
    // because FieldText looks the number up in that table itself.
    const Range r = Both(0, static_cast<std::uint32_t>(kBusSpeeds.size() - 1), noneAllowed);
    Field f = Make(std::move(name), reg, Encoding::SpeedCode, r, r, factory);
    f.codeName = "speed";
    return f;
}

Block SerialBlock() {
    const RegisterBlock b = blocks::kDeviceSerial;
    return {"serial",
            b,
            "TForm3",
            BlockKind::Serial,
            {b},
            {Make("address", kOwnAddressRegister, Encoding::Number,
                  Both(kMinDeviceAddress, kMaxDeviceAddress),
                  Both(kMinDeviceAddress, kMaxDeviceAddress), 1),
             ListField("framing", kOwnFramingRegister, Encoding::Framing, ListOf(kFramingTexts),
                       "framing", false, 1),
             SpeedField("speed", kOwnSpeedRegister, false, 2)}};
}

Block MasterLineBlock() {
    const RegisterBlock b = blocks::kMasterLine;
    // 0 is what a display holds until its line is first set; the window shows it.
    return {"master line",
            b,
            "TForm8",
            BlockKind::Configuration,
            {b},
            {Make("time-out", slaves::kBusTimeoutRegister, Encoding::Tenths,
                  Both(slaves::kBusTimeoutMin, slaves::kBusTimeoutMax),
                  Both(0, slaves::kBusTimeoutMax), 10),
             ListField("framing", slaves::kBusFramingRegister, Encoding::Framing,
                       ListOf(kFramingTexts), "framing", true, 1),
             SpeedField("speed", slaves::kBusSpeedRegister, true, 2)}};
}

std::string LineName(int line) {
    return "line " + std::to_string(line + 1) + " ";
}

Block LinesBlock() {
    Block block{
        "lines", blocks::kDisplayLines, "TForm4", BlockKind::Configuration, {blocks::kDisplayLines},
        {}};
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const LineRegisters r = LineRegistersOf(n);
        const Range digits = Both(static_cast<std::uint32_t>(MinLineDigits(n)), kMaxLineDigits);
        // Line I shows 7500 with one decimal and its alarm on; the others 7501.. as integers.
        block.fields.push_back(
            Make(LineName(n) + "digits", r.digits, Encoding::Number, digits, digits, 4));
        block.fields.push_back(ListField(LineName(n) + "format", r.format, Encoding::Item,
                                         ListOf(kLineFormats), "format", true, n == 0 ? 1 : 0));
        // The value is an offset from kShownRegisterFirst, so the last one is the count less 1,
        // and line n starts out on offset n.
        const Range shown = Both(0, kShownRegisterCount - 1, true);
        block.fields.push_back(Make(LineName(n) + "register", r.shownRegister,
                                    Encoding::ShownRegister, shown, shown,
                                    static_cast<std::uint32_t>(n)));
        block.fields.push_back(Make(LineName(n) + "alarm", r.alarmOn, Encoding::OnOff, Both(0, 1),
                                    Both(0, 1), n == 0 ? 1 : 0));
    }
    return block;
}

Block AlarmValuesBlock() {
    Block block{"alarm values",           blocks::kAlarmValues,   "TForm4",
                BlockKind::Configuration, {blocks::kAlarmValues}, {}};
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const LineRegisters r = LineRegistersOf(n);
        block.fields.push_back(Make(LineName(n) + "alarm value 1", r.alarmValue1, Encoding::Float,
                                    Anything(), Anything(), FloatBits(10.0f)));
        block.fields.push_back(Make(LineName(n) + "alarm value 2", r.alarmValue2, Encoding::Float,
                                    Anything(), Anything(), FloatBits(90.0f)));
    }
    return block;
}

Block BrightnessBlock() {
    const Range brightness = Both(kMinBrightness, kMaxBrightness);
    const Range time = Anything();  // its check is the encoding's: a time of day
    // Day 80 from 06:30, night 20 from 22:00.
    return {
        "brightness",
        blocks::kBrightness,
        "TForm6",
        BlockKind::Configuration,
        {blocks::kBrightness},
        {Make("day brightness", kBrightnessDay, Encoding::Number, brightness, brightness, 80),
         Make("night brightness", kBrightnessNight, Encoding::Number, brightness, brightness, 20),
         Make("day from", kDayStart, Encoding::HourMinute, time, time, 630),
         Make("night from", kNightStart, Encoding::HourMinute, time, time, 2200)}};
}

Block SlaveDevicesBlock() {
    using namespace slaves;
    Block block{"slave devices",          blocks::kSlaveDevices,   "TForm8",
                BlockKind::Configuration, {blocks::kSlaveDevices}, {}};
    // Two slave devices: four floats from address 2 every second, two words from address 3
    // every five seconds with function 04.
    const std::array<SlaveRecord, 2> factory = {SlaveRecord{2, 0, 4, 6, 1, 0},
                                                SlaveRecord{3, 100, 2, 3, 5, 1}};
    for (int k = 0; k < kSlaveCount; ++k) {
        const std::string name = "device " + std::to_string(k + 1) + " ";
        const int address = SlaveRecordRegister(k, kSlaveAddress);
        // One column of a factory record, picked by the same constants that give the register's
        // place in the record, so the order of the numbers above has to follow them. From the
        // third device on it gives 0; an address of 0 leaves the record unpolled and its other
        // fields unchecked.
        const auto initial = [&](int f) {
            return k < static_cast<int>(factory.size())
                       ? static_cast<std::uint32_t>(
                             factory[static_cast<std::size_t>(k)][static_cast<std::size_t>(f)])
                       : 0u;
        };
        // 0 belongs to the range, since it is how a record is switched off.
        const Range addresses = Both(0, kSlaveAddressLimit - 1);
        const Range count = Both(kRegisterCountMin, kRegisterCountMax);
        const Range period = Both(kReadPeriodMin, kReadPeriodMax);
        // Bounds what a display may hold; the window's own range for the type is left open.
        const Range types =
            Both(0, static_cast<std::uint32_t>(kRegisterTypeNames.size() - 1), true);
        std::vector<Field> record = {
            Make(name + "address", address, Encoding::SlaveAddress, addresses, addresses,
                 initial(kSlaveAddress)),
            Make(name + "base register", SlaveRecordRegister(k, kBaseRegister), Encoding::Number,
                 Anything(), Anything(), initial(kBaseRegister)),
            Make(name + "registers", SlaveRecordRegister(k, kRegisterCount), Encoding::Number,
                 count, count, initial(kRegisterCount)),
            Make(name + "type", SlaveRecordRegister(k, kRegisterType), Encoding::Item, Anything(),
                 types, initial(kRegisterType)),
            Make(name + "period", SlaveRecordRegister(k, kReadPeriod), Encoding::Seconds, period,
                 period, initial(kReadPeriod)),
            ListField(name + "command", SlaveRecordRegister(k, kReadCommand), Encoding::PlainItem,
                      ListOf(kReadCommandNames), nullptr, false, initial(kReadCommand))};
        // Position 3 is the type in the list above. It is built with Make because its two ranges
        // differ, which ListField cannot express, so its texts and code name are added here.
        // Reordering the list would give them to another field.
        record[3].items = ListOf(kRegisterTypeNames);
        record[3].codeName = "type";
        // Starts at 1 so that the address is itself judged in every case, while the five fields
        // after it count only when that address is not 0.
        for (std::size_t f = 1; f < record.size(); ++f) record[f].activeWith = address;
        block.fields.insert(block.fields.end(), record.begin(), record.end());
    }
    return block;
}

Block CoefficientsBlock() {
    // y = 1 x + 0 on both inputs.
    const int inputI = blocks::kCoefficientsI.start;
    const int inputII = blocks::kCoefficientsII.start;
    return {
        "coefficients",
        blocks::kCoefficients,
        "TForm9",
        BlockKind::Calibration,
        {blocks::kCoefficientsI, blocks::kCoefficientsII},
        {Make("input I a", inputI, Encoding::ExactFloat, Anything(), Anything(), FloatBits(1.0f)),
         Make("input I b", inputI + 1, Encoding::ExactFloat, Anything(), Anything()),
         Make("input II a", inputII, Encoding::ExactFloat, Anything(), Anything(), FloatBits(1.0f)),
         Make("input II b", inputII + 1, Encoding::ExactFloat, Anything(), Anything())}};
}

Block ClockBlock() {
    const int year = blocks::kClock.start;
    // The calendar of the window takes the years 1..9999; the display's clock 2000..2099.
    return {"clock",
            blocks::kClock,
            "TForm5",
            BlockKind::Clock,
            {blocks::kClock},
            {Make("year", year, Encoding::Year, Both(1, 9999), Both(2000, 2099)),
             Make("date", year + 1, Encoding::MonthDay, Anything(), Anything()),
             Make("time", year + 2, Encoding::HourMinute, Anything(), Anything())}};
}

// The flags are shown as one decimal number, and no pattern of bits is refused.
Block StatusBlock() {
    return {"status",
            blocks::kStatus,
            "TForm7",
            BlockKind::Status,
            {blocks::kStatus},
            {Make("display flags", status::kRegister1, Encoding::FlagBits, Anything(), Anything()),
             Make("communication flags", status::kRegister2, Encoding::FlagBits, Anything(),
                  Anything())}};
}

// Gives a value outside a list a text that UnknownValue can read back: 99 with "code " becomes
// "unknown code 99". The word in `what` therefore has to be the same on both sides.
std::string Unknown(std::uint32_t v, const char* what = "") {
    return v == kNoSelection ? "none" : std::string("unknown ") + what + std::to_string(v);
}

std::string ItemText(const Field& f, std::uint32_t v, bool quoted) {
    // Also guards the index below: a value that is no position in the list, the empty selection
    // included, must not reach items[v].
    if (ListPosition(v, static_cast<int>(f.items.size())) < 0) return Unknown(v);
    const std::string item = f.items[v];
    // The quotes keep a list text apart from "none" and "unknown N", which are written bare;
    // FieldValueOf relies on that for Item.
    return quoted ? "\"" + item + "\"" : item;
}

std::string ShortestFloat(std::uint32_t pattern) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(pattern));
    // to_chars writes no terminating zero, so the end comes from result.ptr. The text is the
    // shortest that reads back as the same float: 0.1f gives "0.1".
    return std::string(buffer, result.ptr);
}

bool IsFloat(const Field& f) {
    return f.encoding == Encoding::Float || f.encoding == Encoding::ExactFloat;
}

// The values a refusal names as allowed.
std::string Allowed(const Field& f) {
    // Taken from the held range, because a refusal is about what a display can hold, not what a
    // window accepts.
    const std::string range = std::to_string(f.held.low) + " .. " + std::to_string(f.held.high);
    switch (f.encoding) {
        case Encoding::Tenths:
            return range + " (x 100 ms)";
        case Encoding::Seconds:
            return range + " s";
        case Encoding::HourMinute:
            return "a time of day (hour x 100 + minute)";
        case Encoding::Framing:
        case Encoding::SpeedCode:
        case Encoding::Item:
            return std::string("a ") + f.codeName + " code " + range;
        case Encoding::PlainItem: {
            std::string items;
            // Two items read "A or B", three "A, B or C".
            for (std::size_t i = 0; i < f.items.size(); ++i)
                items += (i == 0 ? "" : (i + 1 == f.items.size() ? " or " : ", ")) +
                         std::string(f.items[i]);
            return items;
        }
        case Encoding::ShownRegister:
            // The first pair of numbers are the offsets as the register holds them, the pair in
            // brackets the same bounds as register numbers.
            return "a register " + range + " (" +
                   std::to_string(kShownRegisterFirst + static_cast<int>(f.held.low)) + " .. " +
                   std::to_string(kShownRegisterFirst + static_cast<int>(f.held.high)) + ")";
        case Encoding::OnOff:
            return "0 (off) or 1 (on)";
        case Encoding::MonthDay:
            return "a date (month x 100 + day)";
        default:
            return range;
    }
}

// Whether the field's value, read with its neighbours, is one a display holds.
bool Valid(const Field& f, const RegisterView& at) {
    const std::uint32_t v = at(f.reg);
    // Floats leave before the range test, which would compare bit patterns. Only NaN and the
    // infinities fail.
    if (IsFloat(f)) return std::isfinite(std::bit_cast<float>(v));
    if (!f.held.Contains(v)) return false;
    switch (f.encoding) {
        case Encoding::HourMinute:
            return IsHourMinute(v);
        case Encoding::MonthDay:
            // The year comes from the clock's first register, so the view has to serve that one
            // too. If it answers 0 there, no month and day passes.
            return IsClockDate(at(blocks::kClock.start), v);
        default:
            return true;
    }
}

bool Active(const Field& f, const RegisterView& at) {
    // 0 in activeWith means the field depends on no other; otherwise it is the number of the
    // register that must not be 0.
    return f.activeWith == 0 || at(f.activeWith) != 0;
}

}  // namespace

// Matches a register anywhere inside a block, where BlockStartingAt takes the first one alone.
// Null when no block covers it.
const Block* BlockHolding(int r) {
    for (const Block& b : Blocks())
        if (b.registers.Contains(r)) return &b;
    return nullptr;
}

const std::vector<Block>& Blocks() {
    // Built on the first call and not changed afterwards, so pointers to its blocks and fields can
    // be kept by callers.
    static const std::vector<Block> all = {
        MasterLineBlock(), LinesBlock(),        AlarmValuesBlock(),
        BrightnessBlock(), SlaveDevicesBlock(), CoefficientsBlock(),
        SerialBlock(),     ClockBlock(),        StatusBlock()};
    return all;
}

const Block* BlockStartingAt(int start) {
    for (const Block& b : Blocks())
        if (b.registers.start == start) return &b;
    return nullptr;
}

const Block* BlockNamed(const std::string& key) {
    for (const Block& b : Blocks())
        if (b.key == key) return &b;
    return nullptr;
}

// Null has two causes that callers cannot tell apart: no block covers the register, or the block
// has no field at it.
const Field* FieldOf(int r) {
    const Block* block = BlockHolding(r);
    if (!block) return nullptr;
    for (const Field& f : block->fields)
        if (f.reg == r) return &f;
    return nullptr;
}

// Takes a slice of a block as well as the whole: fields whose register was not read are left out
// of the result.
std::vector<FieldValue> Decode(const Block& block, int first,
                               std::span<const std::uint32_t> values) {
    const int count = static_cast<int>(values.size());
    const RegisterView at = [first, count, values](int r) -> std::uint32_t {
        // Registers outside the slice read as 0 instead of indexing past it. With first 4025 and
        // two values, 4025 and 4026 are served and 4027 gives 0.
        return r >= first && r < first + count ? values[static_cast<std::size_t>(r - first)] : 0;
    };
    std::vector<FieldValue> fields;
    for (const Field& f : block.fields)
        if (f.reg >= first && f.reg < first + count) fields.push_back({f.name, FieldText(f, at)});
    return fields;
}

// Does not judge: a value outside the field's range still gets a text, so that what a display
// holds can be shown. Refusal is the place where it is found wrong.
std::string FieldText(const Field& f, const RegisterView& at) {
    const std::uint32_t v = at(f.reg);
    switch (f.encoding) {
        case Encoding::Number:
        case Encoding::Year:
        case Encoding::FlagBits:
            return std::to_string(v);
        case Encoding::Tenths:
            return std::to_string(slaves::BusTimeoutMs(static_cast<std::int32_t>(v))) + " ms";
        case Encoding::Seconds:
            return std::to_string(v) + " s";
        case Encoding::HourMinute: {
            // Split like a time, 9999 would read 99:99. It is written as "no time of day (9999)"
            // instead, which FieldValueOf takes back.
            if (!IsHourMinute(v)) return "no time of day (" + std::to_string(v) + ")";
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%02u:%02u", v / 100, v % 100);
            return buffer;
        }
        case Encoding::MonthDay: {
            char buffer[16];
            // Even a full 32-bit value fits the buffer: 4294967295 gives 42949672-95, 11
            // characters and the terminator.
            std::snprintf(buffer, sizeof buffer, "%02u-%02u", v / 100, v % 100);
            return buffer;
        }
        case Encoding::Framing:
        case Encoding::PlainItem:
            return ItemText(f, v, false);
        case Encoding::Item:
            return ItemText(f, v, true);
        case Encoding::SpeedCode:
            return v < kBusSpeeds.size() ? std::to_string(kBusSpeeds[v]) : Unknown(v, "code ");
        case Encoding::ShownRegister:
            return ListPosition(v, kShownRegisterCount) >= 0
                       ? std::to_string(kShownRegisterFirst + static_cast<int>(v))
                       : Unknown(v);
        case Encoding::OnOff:
            return v ? "on" : "off";
        case Encoding::Float:
            return AlarmValueText(v);
        case Encoding::ExactFloat:
            return ShortestFloat(v);
        case Encoding::SlaveAddress:
            return std::to_string(v) + (v != 0 ? "" : " (not polled)");
    }
    return std::to_string(v);
}

namespace {

// A whole number in decimal, leading zeros allowed, at most `most`.
bool Decimal(std::string_view text, std::uint64_t most, std::uint32_t& value) {
    // An empty text fails and is not taken as 0. The limit of 20 characters counts leading zeros
    // too.
    if (text.empty() || text.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so v is at most `most` before the next multiplication. Callers
        // pass no more than 0xFFFFFFFF, hence v x 10 + 9 stays well inside 64 bits and the cast
        // below loses nothing.
        if (v > most) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Shortens the caller's view on a match and leaves it alone otherwise, so calls can be chained
// with &&: "1000 ms" less " ms" hands "1000" to Decimal.
bool Strip(std::string_view& text, std::string_view suffix) {
    if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix)
        return false;
    text.remove_suffix(suffix.size());
    return true;
}

bool Prefixed(std::string_view& text, std::string_view prefix) {
    // substr cuts its length to what is there, so a text shorter than the prefix simply compares
    // unequal.
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// "HH:MM" or "MM-DD" as first x 100 + second.
bool Pair(std::string_view text, char separator, std::uint32_t& value) {
    const std::size_t at = text.find(separator);
    std::uint32_t high = 0, low = 0;
    // 655 is the highest first part a 16-bit register can take. 655 with 35 makes 65535; 655 with
    // 36 makes 65536, which the last test refuses. Whether the result is a real time or date is
    // not asked here: "25:00" gives 2500, and Valid refuses it later.
    if (at == std::string_view::npos || !Decimal(text.substr(0, at), 655, high) ||
        !Decimal(text.substr(at + 1), 99, low))
        return false;
    value = high * 100 + low;
    return value <= 0xFFFF;
}

// What Unknown() writes: "none" for an empty selection, "unknown [what]N" otherwise.
bool UnknownValue(std::string_view text, const char* what, std::uint32_t& value) {
    if (text == "none") {
        value = kNoSelection;
        return true;
    }
    // Each step takes its part off the front: "unknown code 7" loses "unknown ", then "code ", and
    // 7 is left. List items pass an empty `what`, which matches at once.
    return Prefixed(text, "unknown ") && Prefixed(text, what) && Decimal(text, 0xFFFFFFFFu, value);
}

bool ItemValue(const Field& f, std::string_view text, std::uint32_t& value) {
    // The comparison is exact, case and spaces included; a text that is no item can still be one
    // of the forms for unknown values.
    for (std::size_t i = 0; i < f.items.size(); ++i)
        if (text == f.items[i]) {
            value = static_cast<std::uint32_t>(i);
            return true;
        }
    return UnknownValue(text, "", value);
}

}  // namespace

// Reads the forms FieldText writes. It checks the form and that the number fits the register, not
// the field's range, which is left to Refusal. On false, `value` may already have been written and
// must not be used.
bool FieldValueOf(const Field& f, std::string_view text, std::uint32_t& value) {
    // Keeps a number too large for its register from being cut down to one that fits: 65536 is
    // refused for a two-byte register instead of becoming 0.
    const std::uint64_t most = RegisterWidth(f.reg) == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    switch (f.encoding) {
        case Encoding::Number:
        case Encoding::Year:
        case Encoding::FlagBits:
            return Decimal(text, most, value);
        case Encoding::Tenths: {
            std::uint32_t ms = 0;
            // The time has to be a whole number of units and is not rounded: with units of 100 ms,
            // "1000 ms" gives 10 and "1050 ms" is refused.
            if (!Strip(text, " ms") || !Decimal(text, 0xFFFFFFFFu, ms) ||
                ms % slaves::kBusTimeoutUnitMs != 0 || ms / slaves::kBusTimeoutUnitMs > most)
                return false;
            value = ms / slaves::kBusTimeoutUnitMs;
            return true;
        }
        case Encoding::Seconds:
            return Strip(text, " s") && Decimal(text, most, value);
        case Encoding::HourMinute:
            // The prefix is gone once it has matched, so a missing bracket fails here and does not
            // go on to Pair.
            if (Prefixed(text, "no time of day (")) return Strip(text, ")") && Decimal(text, most, value);
            return Pair(text, ':', value);
        case Encoding::MonthDay:
            return Pair(text, '-', value);
        case Encoding::Framing:
        case Encoding::PlainItem:
            return ItemValue(f, text, value);
        case Encoding::Item:
            // The length is tested because a lone quote would count as both the first and the last
            // character. Without quotes, only "none" and "unknown N" are left to try.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                return ItemValue(f, text.substr(1, text.size() - 2), value);
            return UnknownValue(text, "", value);
        case Encoding::SpeedCode: {
            std::uint32_t speed = 0;
            // A bare number is a speed, not a code. One that is missing from the table fails,
            // since a code without a speed has its own form, "unknown code N".
            if (Decimal(text, 0xFFFFFFFFu, speed)) {
                for (std::size_t i = 0; i < kBusSpeeds.size(); ++i)
                    if (kBusSpeeds[i] == speed) {
                        value = static_cast<std::uint32_t>(i);
                        return true;
                    }
                return false;
            }
            return UnknownValue(text, "code ", value);
        }
        case Encoding::ShownRegister: {
            std::uint32_t shown = 0;
            if (Decimal(text, 0xFFFFFFFFu, shown)) {
                if (shown < static_cast<std::uint32_t>(kShownRegisterFirst) ||
                    shown - kShownRegisterFirst >= static_cast<std::uint32_t>(kShownRegisterCount))
                    return false;
                // The text names the register itself, while the value stored is its distance from
                // the first one that can be shown.
                value = shown - kShownRegisterFirst;
                return true;
            }
            return UnknownValue(text, "", value);
        }
        case Encoding::OnOff:
            if (text == "on" || text == "off") {
                value = text == "on" ? 1 : 0;
                return true;
            }
            return false;
        case Encoding::Float:
        case Encoding::ExactFloat: {
            float single = 0;
            if (!platform::TryTextToSingle(text, single)) {
                // What a register holding no number reads as.
                std::string lower(text);
                // The cast to unsigned char is needed because tolower is undefined for negative
                // char values.
                for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                // The sign is kept, so "-nan" gives a pattern with the sign bit set. The remaining
                // bits of a NaN are not in its text, and the quiet NaN stands in for them.
                if (lower == "nan" || lower == "-nan")
                    single = lower == "nan" ? std::numeric_limits<float>::quiet_NaN()
                                            : -std::numeric_limits<float>::quiet_NaN();
                else if (lower == "inf" || lower == "-inf")
                    single = lower == "inf" ? std::numeric_limits<float>::infinity()
                                            : -std::numeric_limits<float>::infinity();
                else
                    return false;
            }
            // NaN and the infinities get through here so that a value read from a display can be
            // written down and read back; Valid is what refuses them.
            value = FloatBits(single);
            return true;
        }
        case Encoding::SlaveAddress:
            if (text == "0 (not polled)") {
                value = 0;
                return true;
            }
            // A bare "0" is refused: switching a device off takes the full text "0 (not polled)".
            return Decimal(text, most, value) && value != 0;
    }
    return false;
}

// An empty result means there is no objection. A field that is not active passes whatever it
// holds.
std::string Refusal(const Field& f, const RegisterView& at) {
    if (!Active(f, at) || Valid(f, at)) return {};
    // Floats have their own wording because Allowed would print the bounds of their bit patterns.
    if (IsFloat(f)) return f.name + ": " + FieldText(f, at) + " is not a finite number";
    // The number is shown raw, not as FieldText writes it, so that it compares directly with the
    // codes and ranges Allowed names.
    return f.name + ": " + std::to_string(at(f.reg)) + " is not " + Allowed(f);
}

std::string Refusal(const Block& block, const RegisterView& at) {
    // Stops at the first refusal in field order, so one message comes back even when several
    // fields are wrong.
    for (const Field& f : block.fields)
        if (std::string why = Refusal(f, at); !why.empty()) return why;
    return {};
}

bool Holdable(int r, const RegisterView& at) {
    const Field* field = FieldOf(r);
    // A register the table does not describe is accepted, whereas WindowStores answers false for
    // it.
    if (!field) return true;
    // Can be dereferenced without a test: FieldOf found the field by way of this same block.
    const Block& block = *BlockHolding(r);
    // A field is judged with those it belongs with: the clock's three registers form one
    // moment, and a slave record is checked whole once its address makes it polled.
    const int record = field->activeWith ? field->activeWith : field->reg;
    for (const Field& f : block.fields) {
        // Setting an address from 0 to 5 makes the other five fields active, so the write is
        // refused while one of them is out of range. For a field outside the clock and the slave
        // records, only the last condition can hold, and it is judged alone.
        const bool related = block.kind == BlockKind::Clock ||
                             (f.activeWith != 0 && f.activeWith == record) || f.reg == r;
        if (related && !Refusal(f, at).empty()) return false;
    }
    return true;
}

bool WindowStores(int r, std::int64_t value) {
    const Field* f = FieldOf(r);
    // The limits are tested in 64 bits before the cast: 4294967297 would otherwise become 1 and
    // could pass.
    return f && value >= 0 && value <= 0xFFFFFFFF &&
           f->window.Contains(static_cast<std::uint32_t>(value));
}

std::uint32_t FactoryValue(int r) {
    const Field* f = FieldOf(r);
    // For a float this is its bit pattern. 0 is also the answer for a register without a field, so
    // it does not prove that a field exists.
    return f ? f->factory : 0;
}

}  // namespace device
