#include "cli/Fields.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "cli/Transfer.h"
#include "link/Modbus.h"

namespace cli {

namespace {

constexpr std::uint32_t kNoSelection = 0xFFFF;  // an empty list selection, sent as -1

const char* const kFormats[] = {"0",           "float 0.0",    "float 0.00",   "float 0.000",
                                "integer 0.0", "integer 0.00", "integer 0.000"};
const char* const kTypes[] = {"0 - char", "1 - unsigned char", "2 - int",  "3 - unsigned int",
                              "4 - long", "5 - unsigned long", "6 - float"};

std::string FloatText(std::uint32_t pattern) {
    const float value = std::bit_cast<float>(pattern);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A list position as its item, "none" for an empty selection, else the raw value.
template <std::size_t N>
std::string Item(std::uint32_t v, const char* const (&items)[N]) {
    if (v < N) return Quoted(items[v]);
    if (v == kNoSelection) return "none";
    return "unknown " + std::to_string(v);
}

std::string SpeedText(std::uint32_t code) {
    if (code == kNoSelection) return "none";
    const std::uint32_t baud = SpeedOfCode(static_cast<int>(code));
    return baud ? std::to_string(baud) : "unknown code " + std::to_string(code);
}

std::string FramingText(std::uint32_t code) {
    if (code == kNoSelection) return "none";
    return code < 4 ? FramingName(static_cast<int>(code)) : "unknown " + std::to_string(code);
}

std::string TimeText(std::uint32_t hhmm) {
    const std::uint32_t hour = hhmm / 100, minute = hhmm % 100;
    if (hour > 23 || minute > 59) return "no time (" + std::to_string(hhmm) + ")";
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02u:%02u", hour, minute);
    return buffer;
}

std::string Range(const std::string& field, std::uint32_t v, const std::string& allowed) {
    return field + ": " + std::to_string(v) + " is not " + allowed;
}

bool FiniteFloat(std::uint32_t pattern) {
    return std::isfinite(std::bit_cast<float>(pattern));
}

}  // namespace

const std::vector<BlockSpec>& ConfigurationBlocks() {
    static const std::vector<BlockSpec> specs = {
        {"master line", 4003, 3, BlockKind::Configuration, {{4003, 3}}},
        {"lines", 4006, 16, BlockKind::Configuration, {{4006, 16}}},
        {"alarm values", 7610, 8, BlockKind::Configuration, {{7610, 8}}},
        {"brightness", 4025, 4, BlockKind::Configuration, {{4025, 4}}},
        {"slave devices", 4300, 60, BlockKind::Configuration, {{4300, 60}}},
        {"coefficients", 7643, 6, BlockKind::Calibration, {{7643, 2}, {7647, 2}}},
        {"serial", 4000, 3, BlockKind::Serial, {{4000, 3}}},
    };
    return specs;
}

std::vector<Field> Decode(const BlockSpec& block, const std::vector<std::uint32_t>& v) {
    std::vector<Field> fields;
    const auto add = [&](std::string name, std::string text) {
        fields.push_back({std::move(name), std::move(text)});
    };
    switch (block.start) {
        case 4000:
            add("address", std::to_string(v[0]));
            add("framing", FramingText(v[1]));
            add("speed", SpeedText(v[2]));
            break;
        case 4003:
            add("time-out", std::to_string(v[0] * 100) + " ms");
            add("framing", FramingText(v[1]));
            add("speed", SpeedText(v[2]));
            break;
        case 4006:
            for (int n = 0; n < 4; ++n) {
                const std::string line = "line " + std::to_string(n + 1) + " ";
                const std::uint32_t* r = &v[static_cast<std::size_t>(4 * n)];
                add(line + "digits", std::to_string(r[0]));
                add(line + "format", Item(r[1], kFormats));
                add(line + "register",
                    r[2] < 150
                        ? std::to_string(7500 + r[2])
                        : (r[2] == kNoSelection ? "none" : "unknown " + std::to_string(r[2])));
                add(line + "alarm", r[3] ? "on" : "off");
            }
            break;
        case 7610:
            for (int n = 0; n < 4; ++n) {
                const std::string line = "line " + std::to_string(n + 1) + " alarm value ";
                add(line + "1", FloatText(v[static_cast<std::size_t>(2 * n)]));
                add(line + "2", FloatText(v[static_cast<std::size_t>(2 * n + 1)]));
            }
            break;
        case 4025:
            add("day brightness", std::to_string(v[0]));
            add("night brightness", std::to_string(v[1]));
            add("day from", TimeText(v[2]));
            add("night from", TimeText(v[3]));
            break;
        case 4300:
            for (int k = 0; k < 10; ++k) {
                const std::string device = "device " + std::to_string(k + 1) + " ";
                const std::uint32_t* r = &v[static_cast<std::size_t>(6 * k)];
                add(device + "address", std::to_string(r[0]) + (r[0] == 0 ? " (not polled)" : ""));
                add(device + "base register", std::to_string(r[1]));
                add(device + "registers", std::to_string(r[2]));
                add(device + "type", Item(r[3], kTypes));
                add(device + "period", std::to_string(r[4]) + " s");
                add(device + "command", r[5] == 0 ? "03" : (r[5] == 1 ? "04" : Item(r[5], kTypes)));
            }
            break;
        case 7643:
            add("input I a", FloatText(v[0]));
            add("input I b", FloatText(v[1]));
            add("input II a", FloatText(v[4]));
            add("input II b", FloatText(v[5]));
            break;
        default:
            break;
    }
    return fields;
}

std::string Check(const BlockSpec& block, const std::vector<std::uint32_t>& v) {
    switch (block.start) {
        case 4000:
            if (v[0] < 1 || v[0] > 247) return Range("address", v[0], "1 .. 247");
            if (v[1] > 3) return Range("framing", v[1], "a framing code 0 .. 3");
            if (v[2] > 9) return Range("speed", v[2], "a speed code 0 .. 9");
            break;
        case 4003:
            if (v[0] > 60) return Range("time-out", v[0], "0 .. 60 (x 100 ms)");
            if (v[1] > 3 && v[1] != kNoSelection)
                return Range("framing", v[1], "a framing code 0 .. 3");
            if (v[2] > 9 && v[2] != kNoSelection)
                return Range("speed", v[2], "a speed code 0 .. 9");
            break;
        case 4006:
            for (int n = 0; n < 4; ++n) {
                const std::string line = "line " + std::to_string(n + 1) + " ";
                const std::uint32_t* r = &v[static_cast<std::size_t>(4 * n)];
                if (r[0] < (n == 0 ? 1u : 0u) || r[0] > 20)
                    return Range(line + "digits", r[0], n == 0 ? "1 .. 20" : "0 .. 20");
                if (r[1] > 6 && r[1] != kNoSelection)
                    return Range(line + "format", r[1], "a format code 0 .. 6");
                if (r[2] > 149 && r[2] != kNoSelection)
                    return Range(line + "register", r[2], "a register 0 .. 149 (7500 .. 7649)");
                if (r[3] > 1) return Range(line + "alarm", r[3], "0 (off) or 1 (on)");
            }
            break;
        case 7610:
            for (int i = 0; i < 8; ++i)
                if (!FiniteFloat(v[static_cast<std::size_t>(i)]))
                    return "line " + std::to_string(i / 2 + 1) + " alarm value " +
                           std::to_string(i % 2 + 1) + ": " +
                           FloatText(v[static_cast<std::size_t>(i)]) + " is not a finite number";
            break;
        case 4025:
            if (v[0] > 100) return Range("day brightness", v[0], "0 .. 100");
            if (v[1] > 100) return Range("night brightness", v[1], "0 .. 100");
            if (v[2] / 100 > 23 || v[2] % 100 > 59)
                return Range("day from", v[2], "a time of day hhmm");
            if (v[3] / 100 > 23 || v[3] % 100 > 59)
                return Range("night from", v[3], "a time of day hhmm");
            break;
        case 4300:
            for (int k = 0; k < 10; ++k) {
                const std::string device = "device " + std::to_string(k + 1) + " ";
                const std::uint32_t* r = &v[static_cast<std::size_t>(6 * k)];
                if (r[0] > 247) return Range(device + "address", r[0], "0 .. 247");
                if (r[0] == 0) continue;  // not polled: kept as it is
                if (r[2] < 1 || r[2] > 10) return Range(device + "registers", r[2], "1 .. 10");
                if (r[3] > 6 && r[3] != kNoSelection)
                    return Range(device + "type", r[3], "a type code 0 .. 6");
                if (r[4] < 1 || r[4] > 60) return Range(device + "period", r[4], "1 .. 60 s");
                if (r[5] > 1) return Range(device + "command", r[5], "0 (03) or 1 (04)");
            }
            break;
        case 7643:
            for (std::size_t i : {0u, 1u, 4u, 5u})
                if (!FiniteFloat(v[i]))
                    return std::string(i < 4 ? "input I " : "input II ") + (i % 2 ? "b" : "a") +
                           ": " + FloatText(v[i]) + " is not a finite number";
            break;
        default:
            break;
    }
    return {};
}

}  // namespace cli
