#include "cli/Fields.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "device/CzasEncoding.h"
#include "device/JasnoscEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "device/WyswietlanieEncoding.h"
#include "link/Modbus.h"

using namespace device;

namespace cli {

namespace {

// A list the window showed without a selection went out as -1, which the display holds as
// 65535.
constexpr std::uint32_t kNoSelection = 0xFFFF;

bool FiniteFloat(std::uint32_t pattern) {
    return std::isfinite(std::bit_cast<float>(pattern));
}

// A float in the shortest text that reads back exactly.
std::string FloatText(std::uint32_t pattern) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(pattern));
    return std::string(buffer, result.ptr);
}

// A list register as its item in quotes, "none" for an empty selection, else the raw value.
template <std::size_t N>
std::string Item(std::uint32_t v, const std::array<const char*, N>& items, bool quoted = true) {
    if (ListPosition(v, static_cast<int>(N)) >= 0)
        return quoted ? "\"" + std::string(items[v]) + "\"" : items[v];
    return v == kNoSelection ? "none" : "unknown " + std::to_string(v);
}

// A list register a window sends: an item of the list, or an empty selection.
bool ItemOrNone(std::uint32_t v, int count) {
    return ListPosition(v, count) >= 0 || v == kNoSelection;
}

std::string SpeedText(std::uint32_t code) {
    if (code < slaves::kBusSpeeds.size()) return std::to_string(slaves::kBusSpeeds[code]);
    return code == kNoSelection ? "none" : "unknown code " + std::to_string(code);
}

bool IsTimeOfDay(std::uint32_t hourMinute) {
    try {
        HourMinuteTime(hourMinute);
        return true;
    } catch (const platform::ConvertError&) {
        return false;
    }
}

std::string TimeText(std::uint32_t hourMinute) {
    if (!IsTimeOfDay(hourMinute)) return "no time of day (" + std::to_string(hourMinute) + ")";
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u", hourMinute / 100, hourMinute % 100);
    return buffer;
}

std::string Refused(const std::string& field, std::uint32_t v, const std::string& allowed) {
    return field + ": " + std::to_string(v) + " is not " + allowed;
}

std::string LineName(int line) {
    return "line " + std::to_string(line + 1) + " ";
}

std::string DeviceName(int k) {
    return "device " + std::to_string(k + 1) + " ";
}

// A slave record as the window holds it: each register a signed 32-bit number.
slaves::SlaveRecord RecordOf(const std::vector<std::uint32_t>& v, int k) {
    slaves::SlaveRecord record{};
    for (int f = 0; f < slaves::kSlaveFieldCount; ++f)
        record[static_cast<std::size_t>(f)] = static_cast<std::int32_t>(
            v[static_cast<std::size_t>(slaves::kSlaveFieldCount * k + f)]);
    return record;
}

// A field of a record as the 16-bit register the display holds.
std::uint32_t FieldOf(const slaves::SlaveRecord& record, int f) {
    return static_cast<std::uint32_t>(record[static_cast<std::size_t>(f)]);
}

// The registers of a block relative to its start.
struct View {
    const BlockSpec& block;
    const std::vector<std::uint32_t>& values;
    std::uint32_t operator()(int r) const {
        return values[static_cast<std::size_t>(r - block.start)];
    }
};

}  // namespace

const std::vector<BlockSpec>& ConfigurationBlocks() {
    static const std::vector<BlockSpec> specs = {
        {"master line", 4003, 3, BlockKind::Configuration, {{4003, 3}}},
        {"lines", 4006, 16, BlockKind::Configuration, {{4006, 16}}},
        {"alarm values", 7610, 8, BlockKind::Configuration, {{7610, 8}}},
        {"brightness", 4025, 4, BlockKind::Configuration, {{4025, 4}}},
        {"slave devices", 4300, 60, BlockKind::Configuration, {{4300, 60}}},
        // 7645 and 7646 carry nothing of the recalibration and are never written.
        {"coefficients", 7643, 6, BlockKind::Calibration, {{7643, 2}, {7647, 2}}},
        {"serial", 4000, 3, BlockKind::Serial, {{4000, 3}}},
    };
    return specs;
}

std::vector<Field> Decode(const BlockSpec& block, const std::vector<std::uint32_t>& values) {
    const View at{block, values};
    std::vector<Field> fields;
    const auto add = [&](std::string name, std::string text) {
        fields.push_back({std::move(name), std::move(text)});
    };
    switch (block.start) {
        case 4000:
            add("address", std::to_string(at(4000)));
            add("framing", Item(at(4001), kFramingTexts, false));
            add("speed", SpeedText(at(4002)));
            break;
        case 4003:
            add("time-out",
                std::to_string(slaves::BusTimeoutMs(static_cast<std::int32_t>(at(4003)))) + " ms");
            add("framing", Item(at(4004), slaves::kBusFramingNames, false));
            add("speed", SpeedText(at(4005)));
            break;
        case 4006:
            for (int n = 0; n < kDisplayLineCount; ++n) {
                const LineRegisters r = LineRegistersOf(n);
                const std::uint32_t shown = at(r.shownRegister);
                add(LineName(n) + "digits", std::to_string(at(r.digits)));
                add(LineName(n) + "format", Item(at(r.format), kLineFormats));
                add(LineName(n) + "register",
                    ListPosition(shown, kShownRegisterCount) >= 0
                        ? std::to_string(kShownRegisterFirst + static_cast<int>(shown))
                        : (shown == kNoSelection ? "none" : "unknown " + std::to_string(shown)));
                add(LineName(n) + "alarm", at(r.alarmOn) ? "on" : "off");
            }
            break;
        case 7610:
            for (int n = 0; n < kDisplayLineCount; ++n) {
                const LineRegisters r = LineRegistersOf(n);
                add(LineName(n) + "alarm value 1", AlarmValueText(at(r.alarmValue1)));
                add(LineName(n) + "alarm value 2", AlarmValueText(at(r.alarmValue2)));
            }
            break;
        case 4025:
            add("day brightness", std::to_string(at(kBrightnessDay)));
            add("night brightness", std::to_string(at(kBrightnessNight)));
            add("day from", TimeText(at(kDayStart)));
            add("night from", TimeText(at(kNightStart)));
            break;
        case 4300:
            for (int k = 0; k < slaves::kSlaveCount; ++k) {
                const slaves::SlaveRecord record = RecordOf(values, k);
                const auto field = [&](int f) { return FieldOf(record, f); };
                add(DeviceName(k) + "address",
                    std::to_string(field(slaves::kSlaveAddress)) +
                        (slaves::IsPolled(record) ? "" : " (not polled)"));
                add(DeviceName(k) + "base register", std::to_string(field(slaves::kBaseRegister)));
                add(DeviceName(k) + "registers", std::to_string(field(slaves::kRegisterCount)));
                add(DeviceName(k) + "type",
                    Item(field(slaves::kRegisterType), slaves::kRegisterTypeNames));
                add(DeviceName(k) + "period", std::to_string(field(slaves::kReadPeriod)) + " s");
                add(DeviceName(k) + "command",
                    Item(field(slaves::kReadCommand), slaves::kReadCommandNames, false));
            }
            break;
        case 7643:
            add("input I a", FloatText(at(7643)));
            add("input I b", FloatText(at(7644)));
            add("input II a", FloatText(at(7647)));
            add("input II b", FloatText(at(7648)));
            break;
        default:
            break;
    }
    return fields;
}

std::string Check(const BlockSpec& block, const std::vector<std::uint32_t>& values) {
    const View at{block, values};
    switch (block.start) {
        case 4000:
            if (at(4000) < 1 || at(4000) > 247) return Refused("address", at(4000), "1 .. 247");
            if (ListPosition(at(4001), static_cast<int>(kFramingTexts.size())) < 0)
                return Refused("framing", at(4001), "a framing code 0 .. 3");
            if (at(4002) >= slaves::kBusSpeeds.size())
                return Refused("speed", at(4002), "a speed code 0 .. 9");
            break;
        case 4003:
            // 0 is what a display holds until its line is first set; the window shows it.
            if (at(4003) > slaves::kBusTimeoutMax)
                return Refused("time-out", at(4003), "0 .. 60 (x 100 ms)");
            if (!ItemOrNone(at(4004), static_cast<int>(slaves::kBusFramingNames.size())))
                return Refused("framing", at(4004), "a framing code 0 .. 3");
            if (!ItemOrNone(at(4005), static_cast<int>(slaves::kBusSpeeds.size())))
                return Refused("speed", at(4005), "a speed code 0 .. 9");
            break;
        case 4006:
            for (int n = 0; n < kDisplayLineCount; ++n) {
                const LineRegisters r = LineRegistersOf(n);
                if (!DigitsAcceptable(n, at(r.digits)))
                    return Refused(
                        LineName(n) + "digits", at(r.digits),
                        std::to_string(MinLineDigits(n)) + " .. " + std::to_string(kMaxLineDigits));
                if (!ItemOrNone(at(r.format), static_cast<int>(kLineFormats.size())))
                    return Refused(LineName(n) + "format", at(r.format), "a format code 0 .. 6");
                if (!ItemOrNone(at(r.shownRegister), kShownRegisterCount))
                    return Refused(LineName(n) + "register", at(r.shownRegister),
                                   "a register 0 .. 149 (7500 .. 7649)");
                if (at(r.alarmOn) > 1)
                    return Refused(LineName(n) + "alarm", at(r.alarmOn), "0 (off) or 1 (on)");
            }
            break;
        case 7610:
            for (int n = 0; n < kDisplayLineCount; ++n) {
                const LineRegisters r = LineRegistersOf(n);
                for (int reg : {r.alarmValue1, r.alarmValue2})
                    if (!FiniteFloat(at(reg)))
                        return LineName(n) + "alarm value " +
                               std::to_string(reg - r.alarmValue1 + 1) + ": " +
                               AlarmValueText(at(reg)) + " is not a finite number";
            }
            break;
        case 4025:
            if (!BrightnessAcceptable(at(kBrightnessDay)))
                return Refused("day brightness", at(kBrightnessDay), "0 .. 100");
            if (!BrightnessAcceptable(at(kBrightnessNight)))
                return Refused("night brightness", at(kBrightnessNight), "0 .. 100");
            if (!IsTimeOfDay(at(kDayStart)))
                return Refused("day from", at(kDayStart), "a time of day (hour x 100 + minute)");
            if (!IsTimeOfDay(at(kNightStart)))
                return Refused("night from", at(kNightStart),
                               "a time of day (hour x 100 + minute)");
            break;
        case 4300:
            for (int k = 0; k < slaves::kSlaveCount; ++k) {
                const slaves::SlaveRecord record = RecordOf(values, k);
                const auto field = [&](int f) { return FieldOf(record, f); };
                if (field(slaves::kSlaveAddress) >= slaves::kSlaveAddressLimit)
                    return Refused(DeviceName(k) + "address", field(slaves::kSlaveAddress),
                                   "0 .. 247");
                // A device the display does not poll keeps whatever its record holds.
                if (!slaves::IsPolled(record)) continue;
                if (!slaves::SlaveRecordInRange(record))
                    return DeviceName(k) +
                           "registers 1 .. 10, period 1 .. 60 s and command 03 or 04 are "
                           "needed, not " +
                           std::to_string(field(slaves::kRegisterCount)) + ", " +
                           std::to_string(field(slaves::kReadPeriod)) + " s and " +
                           Item(field(slaves::kReadCommand), slaves::kReadCommandNames, false);
                if (!ItemOrNone(field(slaves::kRegisterType),
                                static_cast<int>(slaves::kRegisterTypeNames.size())))
                    return Refused(DeviceName(k) + "type", field(slaves::kRegisterType),
                                   "a type code 0 .. 6");
            }
            break;
        case 7643:
            for (int r : {7643, 7644, 7647, 7648})
                if (!FiniteFloat(at(r)))
                    return std::string(r < 7645 ? "input I " : "input II ") + (r % 2 ? "a" : "b") +
                           ": " + FloatText(at(r)) + " is not a finite number";
            break;
        default:
            break;
    }
    return {};
}

}  // namespace cli
