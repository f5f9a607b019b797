#include "cli/Backup.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Cli.h"
#include "cli/Fields.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Serial.h"

using namespace device;

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using Registers = std::vector<std::uint32_t>;

constexpr const char* kFormat = "ht527x-cli backup";
constexpr int kVersion = 1;

// The serial block as the line it was reached on says it: address, framing and speed code.
Registers SerialOf(const Line& line) {
    return {static_cast<std::uint32_t>(line.address), static_cast<std::uint32_t>(line.framing),
            static_cast<std::uint32_t>(SpeedCode(line.baud))};
}

Registers FromImage(int start, int count) {
    Registers values;
    for (int r = start; r < start + count; ++r) values.push_back(registerImage.Value(r));
    return values;
}

void IntoImage(int start, const Registers& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        registerImage.Slot(start + static_cast<int>(i)) = values[i];
}

std::string NowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::WallNow());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// Reads every configuration block from the display (the serial block from the line), with
// the port open only meanwhile; false, said on err, when the port or the display fails.
bool ReadConfiguration(const Line& line, std::map<std::string, Registers>& blocks,
                       std::ostream& err) {
    if (!OpenLine(line)) return false;
    struct Closer {
        ~Closer() { modbusLink().ClosePort(); }
    } closer;
    for (const BlockSpec& block : ConfigurationBlocks()) {
        if (block.kind == BlockKind::Serial) {
            blocks[block.key] = SerialOf(line);
            continue;
        }
        const Outcome outcome = ReadBlock(line, block.start, block.count);
        if (!outcome) {
            err << "ht527x-cli: " << block.key << " (" << block.start << " x" << block.count
                << "): " << Describe(outcome) << " from " << Describe(line) << "\n";
            return false;
        }
        blocks[block.key] = FromImage(block.start, block.count);
    }
    return true;
}

// The blocks of a backup file, each checked for its size and register widths; an
// explanation in `why` for a file that is none.
bool LoadFile(const std::string& file, std::map<std::string, Registers>& blocks, std::string& why) {
    std::ifstream in(file);
    if (!in) {
        why = "cannot read " + file;
        return false;
    }
    Json json;
    try {
        json = Json::parse(in);
    } catch (const Json::exception& e) {
        why = file + " is no JSON file: " + e.what();
        return false;
    }
    if (!json.is_object() || json.value("format", "") != kFormat ||
        json.value("version", 0) != kVersion) {
        why = file + " is no backup of this tool (format \"" + kFormat + "\", version " +
              std::to_string(kVersion) + ")";
        return false;
    }
    const Json& stored = json["blocks"];
    for (const BlockSpec& block : ConfigurationBlocks()) {
        if (!stored.is_object() || !stored.contains(block.key)) {
            why = "block \"" + std::string(block.key) + "\" is missing";
            return false;
        }
        const Json& b = stored[block.key];
        const Json registers = b.is_object() ? b.value("registers", Json()) : Json();
        if (!b.is_object() || b.value("start", 0) != block.start || !registers.is_array() ||
            registers.size() != static_cast<std::size_t>(block.count)) {
            why = "block \"" + std::string(block.key) + "\" must start at " +
                  std::to_string(block.start) + " and hold " + std::to_string(block.count) +
                  " registers";
            return false;
        }
        const std::uint64_t most = RegisterWidth(block.start) == 4 ? 0xFFFFFFFFu : 0xFFFFu;
        Registers values;
        for (std::size_t i = 0; i < registers.size(); ++i) {
            const Json& v = registers[i];
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() > most) {
                why = "block \"" + std::string(block.key) + "\": register " +
                      std::to_string(block.start + static_cast<int>(i)) + " holds " + v.dump() +
                      ", not 0 .. " + std::to_string(most);
                return false;
            }
            values.push_back(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
        }
        blocks[block.key] = values;
    }
    return true;
}

bool Chosen(const BlockSpec& block, const BackupOptions& options) {
    return block.kind == BlockKind::Configuration ||
           (block.kind == BlockKind::Calibration && options.withCalibration) ||
           (block.kind == BlockKind::Serial && options.withSerial);
}

std::string Hex(const std::uint8_t* bytes, int length) {
    std::string text;
    char buffer[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", bytes[i]);
        text += buffer;
    }
    return text;
}

// Writes the block's runs from the image and reads the whole block back; false, said on
// `err`, when the display did not take every value.
bool WriteAndVerify(const Line& line, const BlockSpec& block, const Registers& values,
                    std::ostream& err) {
    for (const auto& [start, count] : block.writes) {
        const Outcome outcome = WriteBlock(line, start, count);
        if (!outcome) {
            err << "ht527x-cli restore: " << block.key << ": writing " << start << " x" << count
                << ": " << Describe(outcome) << "\n";
            return false;
        }
    }
    const Outcome outcome = ReadBlock(line, block.start, block.count);
    if (!outcome) {
        err << "ht527x-cli restore: " << block.key << ": reading back: " << Describe(outcome)
            << "\n";
        return false;
    }
    for (const auto& [start, count] : block.writes) {
        for (int r = start; r < start + count; ++r) {
            const std::uint32_t want = values[static_cast<std::size_t>(r - block.start)];
            if (registerImage.Value(r) != want) {
                err << "ht527x-cli restore: " << block.key << ": register " << r << " reads back "
                    << registerImage.Value(r) << ", not " << want << "\n";
                return false;
            }
        }
    }
    return true;
}

// The display's own line after a restore of its serial block.
Line LineAfter(const Line& line, const Registers& serial) {
    Line next = line;
    next.address = static_cast<int>(serial[0]);
    next.framing = static_cast<int>(serial[1]);
    next.baud = SpeedOfCode(static_cast<int>(serial[2]));
    return next;
}

// Writes the display's new address, framing and speed at its old line, follows it to the new
// one and reads them back there.
bool RestoreSerial(const Line& line, const BlockSpec& block, const Registers& values,
                   std::ostream& out, std::ostream& err) {
    const Line next = LineAfter(line, values);
    if (values == SerialOf(line)) {
        out << "serial: the display is on " << Describe(line) << " already\n";
        return true;
    }
    const Outcome written = WriteBlock(line, block.start, block.count);
    if (!written) {
        err << "ht527x-cli restore: serial: " << Describe(written) << " from " << Describe(line)
            << "\n";
        return false;
    }
    if (!OpenLine(next)) {
        err << "ht527x-cli restore: serial: cannot reopen the port on " << Describe(next) << "\n";
        return false;
    }
    const Outcome back = ReadBlock(next, block.start, block.count);
    if (!back) {
        err << "ht527x-cli restore: serial: the display does not answer on " << Describe(next)
            << ": " << Describe(back) << "\n";
        return false;
    }
    out << "serial: the display now answers on " << Describe(next) << "\n";
    return true;
}

}  // namespace

int Backup(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err) {
    std::map<std::string, Registers> blocks;
    if (!ReadConfiguration(line, blocks, err)) return kCommunicationFailure;

    Json json;
    json["format"] = kFormat;
    json["version"] = kVersion;
    json["read at"] = NowText();
    json["line"] = {
        {"port", line.device.empty() ? "COM" + std::to_string(line.port + 1) : line.device},
        {"device", line.device.empty() ? platform::PortMapping(line.port) : line.device},
        {"framing", FramingName(line.framing)},
        {"speed", line.baud},
        {"address", line.address}};
    Json& stored = json["blocks"];
    for (const BlockSpec& block : ConfigurationBlocks()) {
        const Registers& values = blocks[block.key];
        Json fields = Json::object();
        for (const Field& f : Decode(block, values)) fields[f.name] = f.text;
        stored[block.key] = {{"start", block.start}, {"registers", values}, {"fields", fields}};
    }
    // Written beside and renamed, so that a failure never leaves half a backup.
    const std::string partial = options.file + ".partial";
    {
        std::ofstream file(partial);
        file << json.dump(2) << "\n";
        if (!file.flush()) {
            err << "ht527x-cli backup: cannot write " << options.file << "\n";
            std::remove(partial.c_str());
            return kBadInput;
        }
    }
    if (std::rename(partial.c_str(), options.file.c_str()) != 0) {
        err << "ht527x-cli backup: cannot write " << options.file << "\n";
        std::remove(partial.c_str());
        return kBadInput;
    }
    out << "backup of " << Describe(line) << " written to " << options.file << "\n";
    return kOk;
}

int Diff(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err) {
    std::map<std::string, Registers> file;
    std::string why;
    if (!LoadFile(options.file, file, why)) {
        err << "ht527x-cli diff: " << why << "\n";
        return kBadInput;
    }
    std::map<std::string, Registers> display;
    if (!ReadConfiguration(line, display, err)) return kCommunicationFailure;

    int differences = 0;
    for (const BlockSpec& block : ConfigurationBlocks()) {
        const Registers& was = file[block.key];
        const Registers& is = display[block.key];
        const std::vector<Field> wasFields = Decode(block, was);
        const std::vector<Field> isFields = Decode(block, is);
        int inBlock = 0;
        for (std::size_t i = 0; i < wasFields.size(); ++i) {
            if (wasFields[i].text == isFields[i].text) continue;
            out << block.key << ": " << wasFields[i].name << ": file " << wasFields[i].text
                << ", display " << isFields[i].text << "\n";
            ++inBlock;
        }
        // Registers that no field shows (7645 and 7646) are compared in figures.
        if (inBlock == 0) {
            for (int i = 0; i < block.count; ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                if (was[at] == is[at]) continue;
                out << block.key << ": register " << block.start + i << ": file " << was[at]
                    << ", display " << is[at] << "\n";
                ++inBlock;
            }
        }
        differences += inBlock;
    }
    if (differences == 0) out << "no differences\n";
    return differences ? kDifferences : kOk;
}

int Restore(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err) {
    std::map<std::string, Registers> file;
    std::string why;
    if (!LoadFile(options.file, file, why)) {
        err << "ht527x-cli restore: " << why << "\n";
        return kBadInput;
    }
    // Every value is checked before anything is sent.
    for (const BlockSpec& block : ConfigurationBlocks()) {
        if (!Chosen(block, options)) continue;
        const std::string refused = Check(block, file[block.key]);
        if (!refused.empty()) {
            err << "ht527x-cli restore: " << block.key << ": " << refused << "; nothing was sent\n";
            return kBadInput;
        }
    }

    if (options.dryRun) {
        linkSettings.deviceAddress = static_cast<std::uint8_t>(line.address);
        for (const BlockSpec& block : ConfigurationBlocks()) {
            if (!Chosen(block, options)) continue;
            IntoImage(block.start, file[block.key]);
            for (const auto& [start, count] : block.writes) {
                const int length = BuildBlockWrite(start, count);
                out << block.key << " " << start << " x" << count << ": "
                    << Hex(modbusLink().txBuffer.data(), length) << "\n";
            }
            if (block.kind == BlockKind::Serial)
                out << "then on " << Describe(LineAfter(line, file[block.key])) << "\n";
        }
        return kOk;
    }

    if (!OpenLine(line)) return kCommunicationFailure;
    for (const BlockSpec& block : ConfigurationBlocks()) {
        if (!Chosen(block, options)) continue;
        const Registers& values = file[block.key];
        IntoImage(block.start, values);
        const bool done = block.kind == BlockKind::Serial
                              ? RestoreSerial(line, block, values, out, err)
                              : WriteAndVerify(line, block, values, err);
        if (!done) {
            modbusLink().ClosePort();
            return kCommunicationFailure;
        }
        if (block.kind != BlockKind::Serial) out << block.key << ": restored\n";
    }
    modbusLink().ClosePort();
    return kOk;
}

}  // namespace cli
