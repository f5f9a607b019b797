#include "cli/Backup.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>

#include "cli/BackupFile.h"
#include "cli/ExitStatus.h"
#include "cli/Fields.h"
#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "link/Frames.h"
#include "platform/Clock.h"

using namespace device;

namespace cli {

namespace {

using Json = nlohmann::ordered_json;
using Registers = std::vector<std::uint32_t>;


// The serial block as the line it was reached on says it: address, framing and speed code.
Registers SerialOf(const Line& line) {
    return {static_cast<std::uint32_t>(line.address), static_cast<std::uint32_t>(line.framing),
            static_cast<std::uint32_t>(slaves::BusSpeedCode(line.baud))};
}

// The values of a write run within a block's values.
std::span<const std::uint32_t> Run(const device::Block& block, const Registers& values,
                                   const RegisterBlock& run) {
    return std::span<const std::uint32_t>(values).subspan(
        static_cast<std::size_t>(run.start - block.registers.start),
        static_cast<std::size_t>(run.count));
}

std::string NowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::WallNow());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

// The line a display whose serial block holds `serial` answers on, through the port of `line`.
Line LineAfter(const Line& line, const Registers& serial) {
    Line next = line;
    next.address = static_cast<int>(serial[0]);
    next.framing = static_cast<int>(serial[1]);
    next.baud = slaves::BusSpeed(static_cast<int>(serial[2]));
    return next;
}

// Reads every configuration block from the display, with the port open only meanwhile; false,
// said on err, when the port or the display fails.
bool ReadConfiguration(const Line& line, std::map<std::string, Registers>& blocks,
                       std::ostream& err) {
    const std::unique_ptr<modbus::Master> master = OpenLine(line);
    if (!master) return false;
    for (const device::Block* kept : ConfigurationBlocks()) {
        const device::Block& block = *kept;
        Registers values;
        const modbus::Outcome outcome =
            master->ReadBlock(block.registers.start, block.registers.count, values);
        if (!outcome) {
            err << "ht527x-cli: " << block.key << " (" << block.registers.start << " x"
                << block.registers.count << "): " << Describe(outcome) << " from " << Describe(line)
                << "\n";
            return false;
        }
        blocks[block.key] = values;
        // Through a gateway the display's own line is not the PC's, legitimately: the backup
        // keeps the display's, and says so.
        if (block.kind == device::BlockKind::Serial && values != SerialOf(line))
            err << "ht527x-cli: the display holds " << Describe(LineAfter(line, values))
                << " as its own line, but answered on " << Describe(line)
                << " (a gateway or converter in between?); its own is what is kept\n";
    }
    return true;
}

bool Chosen(const device::Block& block, const BackupOptions& options) {
    return block.kind == device::BlockKind::Configuration ||
           (block.kind == device::BlockKind::Calibration && options.withCalibration) ||
           (block.kind == device::BlockKind::Serial && options.withSerial);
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

// Writes the block's runs and reads the whole block back; false, said on `err`, when the
// display did not take every value.
bool WriteAndVerify(modbus::Master& master, const device::Block& block, const Registers& values,
                    std::ostream& err) {
    for (const RegisterBlock& run : block.writes) {
        const modbus::Outcome outcome = master.WriteBlock(run.start, Run(block, values, run));
        if (!outcome) {
            err << "ht527x-cli restore: " << block.key << ": writing " << run.start << " x"
                << run.count << ": " << Describe(outcome) << "\n";
            return false;
        }
    }
    Registers back;
    const modbus::Outcome outcome =
        master.ReadBlock(block.registers.start, block.registers.count, back);
    if (!outcome) {
        err << "ht527x-cli restore: " << block.key << ": reading back: " << Describe(outcome)
            << "\n";
        return false;
    }
    for (const RegisterBlock& run : block.writes) {
        for (int r = run.start; r < run.End(); ++r) {
            const auto at = static_cast<std::size_t>(r - block.registers.start);
            if (back[at] != values[at]) {
                err << "ht527x-cli restore: " << block.key << ": register " << r << " reads back "
                    << back[at] << ", not " << values[at] << "\n";
                return false;
            }
        }
    }
    return true;
}

// Writes the display's new address, framing and speed at its old line, follows it to the new
// one and reads them back there. What the display holds now is read first: nothing is sent
// when it holds the file's line already.
bool RestoreSerial(modbus::Master& master, const Line& line, const device::Block& block,
                   const Registers& values, std::ostream& out, std::ostream& err) {
    Registers held;
    const modbus::Outcome read =
        master.ReadBlock(block.registers.start, block.registers.count, held);
    if (!read) {
        err << "ht527x-cli restore: serial: reading the display's own line: " << Describe(read)
            << " from " << Describe(line) << "\n";
        return false;
    }
    if (values == held) {
        out << "serial: the display holds " << Describe(LineAfter(line, values)) << " already\n";
        return true;
    }
    // Where the display answered on a line other than its own (through a gateway), the PC's
    // side stays as it is and only the address follows.
    const bool direct = held == SerialOf(line);
    Line next = LineAfter(line, values);
    if (!direct) {
        next.framing = line.framing;
        next.baud = line.baud;
        err << "ht527x-cli restore: serial: the display answers on " << Describe(line)
            << " but holds " << Describe(LineAfter(line, held))
            << " as its own: the port keeps its framing and speed, only the address follows\n";
    }
    const modbus::Outcome written = master.WriteBlock(block.registers.start, values);
    if (!written) {
        err << "ht527x-cli restore: serial: " << Describe(written) << " from " << Describe(line)
            << "\n";
        return false;
    }
    if (!MoveTo(master, next)) {
        err << "ht527x-cli restore: serial: cannot set the port to " << Describe(next) << "\n";
        return false;
    }
    Registers back;
    const modbus::Outcome answered =
        master.ReadBlock(block.registers.start, block.registers.count, back);
    if (!answered) {
        err << "ht527x-cli restore: serial: the display does not answer on " << Describe(next)
            << ": " << Describe(answered) << "\n";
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
    json["format"] = kBackupFormat;
    json["version"] = kBackupVersion;
    json["read at"] = NowText();
    json["line"] = {{"port", line.port.written},
                    {"device", line.port.target},
                    {"framing", FramingName(line.framing)},
                    {"speed", line.baud},
                    {"address", line.address}};
    Json& stored = json["blocks"];
    for (const device::Block* kept : ConfigurationBlocks()) {
        const device::Block& block = *kept;
        const Registers& values = blocks[block.key];
        Json fields = Json::object();
        for (const Field& f : Decode(block, values)) fields[f.name] = f.text;
        stored[block.key] = {
            {"start", block.registers.start}, {"registers", values}, {"fields", fields}};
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
    Loaded file;
    std::string why;
    if (!LoadFile(options.file, file, why)) {
        err << "ht527x-cli diff: " << why << "\n";
        return kBadInput;
    }
    ReportGaps("diff", file, err);
    std::map<std::string, Registers> display;
    if (!ReadConfiguration(line, display, err)) return kCommunicationFailure;

    int differences = 0;
    for (const device::Block* kept : ConfigurationBlocks()) {
        const device::Block& block = *kept;
        if (!file.Has(block)) continue;
        const Registers& was = file.blocks[block.key];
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
            for (int i = 0; i < block.registers.count; ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                if (was[at] == is[at]) continue;
                out << block.key << ": register " << block.registers.start + i << ": file "
                    << was[at] << ", display " << is[at] << "\n";
                ++inBlock;
            }
        }
        differences += inBlock;
    }
    if (differences == 0) out << "no differences\n";
    return differences ? kDifferences : kOk;
}

int Restore(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err) {
    Loaded file;
    std::string why;
    if (!LoadFile(options.file, file, why)) {
        err << "ht527x-cli restore: " << why << "\n";
        return kBadInput;
    }
    ReportGaps("restore", file, err);
    // The blocks chosen that the file holds, in the order they are written.
    std::vector<const device::Block*> chosen;
    for (const device::Block* block : ConfigurationBlocks())
        if (Chosen(*block, options) && file.Has(*block)) chosen.push_back(block);
    // Every value is checked before anything is sent.
    for (const device::Block* kept : chosen) {
        const device::Block& block = *kept;
        const std::string refused = Check(block, file.blocks[block.key]);
        if (!refused.empty()) {
            err << "ht527x-cli restore: " << block.key << ": " << refused << "; nothing was sent\n";
            return kBadInput;
        }
    }

    if (options.dryRun) {
        const auto address = static_cast<std::uint8_t>(line.address);
        for (const device::Block* kept : chosen) {
            const device::Block& block = *kept;
            const Registers& values = file.blocks[block.key];
            for (const RegisterBlock& run : block.writes) {
                const std::vector<std::uint8_t> frame =
                    modbus::WriteRequestFrame(address, run.start, Run(block, values, run));
                out << block.key << " " << run.start << " x" << run.count << ": "
                    << Hex(frame.data(), static_cast<int>(frame.size())) << "\n";
            }
            if (block.kind == device::BlockKind::Serial)
                out << "then on " << Describe(LineAfter(line, values)) << "\n";
        }
        return kOk;
    }

    const std::unique_ptr<modbus::Master> master = OpenLine(line);
    if (!master) return kCommunicationFailure;
    for (const device::Block* kept : chosen) {
        const device::Block& block = *kept;
        const Registers& values = file.blocks[block.key];
        const bool done = block.kind == device::BlockKind::Serial
                              ? RestoreSerial(*master, line, block, values, out, err)
                              : WriteAndVerify(*master, block, values, err);
        if (!done) return kCommunicationFailure;
        if (block.kind != device::BlockKind::Serial) out << block.key << ": restored\n";
    }
    return kOk;
}

}  // namespace cli
