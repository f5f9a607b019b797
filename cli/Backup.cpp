#include "cli/Backup.h"

#include <algorithm>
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
#include "platform/Files.h"
#include "platform/Process.h"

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
    const std::tm utc = platform::UtcTime(now);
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
    const std::unique_ptr<modbus::Master> master = OpenLine(line, err);
    if (!master) return false;
    for (const device::Block* kept : ConfigurationBlocks()) {
        const device::Block& block = *kept;
        Registers values;
        const modbus::Outcome outcome = Tried(line, [&] {
            return master->ReadBlock(block.registers.start, block.registers.count, values);
        });
        if (outcome.result == modbus::Result::Interrupted) {
            err << "ht527x-cli: stopped by " << StopName() << "\n";
            return false;
        }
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

// A block's fate in a restore, for the table at its end.
enum class Fate { NotWritten, WrittenNotVerified, WrittenAndReadBack };

struct Row {
    const device::Block* block = nullptr;
    Fate fate = Fate::NotWritten;
    std::string why;  // beside "not written" and "written but not verified"
};

const char* FateText(Fate fate) {
    switch (fate) {
        case Fate::WrittenAndReadBack:
            return "written and read back";
        case Fate::WrittenNotVerified:
            return "written but not verified";
        case Fate::NotWritten:
            break;
    }
    return "not written";
}

// Writes the block's runs and reads the whole block back, each exchange tried as the line's
// retries allow. A write whose acknowledgement never came whole may have been carried out:
// the read-back decides, and the table says which.
Row WriteAndVerify(modbus::Master& master, const Line& line, const device::Block& block,
                   const Registers& values, std::ostream& err) {
    Row row;
    row.block = &block;
    bool sent = false;
    for (const RegisterBlock& run : block.writes) {
        const modbus::Outcome outcome =
            Tried(line, [&] { return master.WriteBlock(run.start, Run(block, values, run)); });
        if (outcome.result == modbus::Result::Interrupted) {
            row.fate = sent ? Fate::WrittenNotVerified : Fate::NotWritten;
            row.why = std::string("stopped by ") + StopName();
            return row;
        }
        if (outcome.result == modbus::Result::Exception ||
            outcome.result == modbus::Result::PortNotOpen ||
            outcome.result == modbus::Result::NotSent) {
            err << "ht527x-cli restore: " << block.key << ": writing " << run.start << " x"
                << run.count << ": " << Describe(outcome) << "\n";
            row.fate = sent ? Fate::WrittenNotVerified : Fate::NotWritten;
            row.why = "writing " + std::to_string(run.start) + ": " + Describe(outcome);
            return row;
        }
        sent = true;
        if (!outcome)
            err << "ht527x-cli restore: " << block.key << ": writing " << run.start << " x"
                << run.count << ": no good acknowledgement in " << 1 + line.retries
                << " tries (" << Describe(outcome)
                << "); the display may have carried it out: the read-back will tell\n";
    }
    Registers back;
    const modbus::Outcome outcome = Tried(line, [&] {
        return master.ReadBlock(block.registers.start, block.registers.count, back);
    });
    if (!outcome) {
        err << "ht527x-cli restore: " << block.key << ": reading back: " << Describe(outcome)
            << "\n";
        row.fate = Fate::WrittenNotVerified;
        row.why = "reading back: " + Describe(outcome);
        return row;
    }
    for (const RegisterBlock& run : block.writes) {
        for (int r = run.start; r < run.End(); ++r) {
            const auto at = static_cast<std::size_t>(r - block.registers.start);
            if (back[at] != values[at]) {
                err << "ht527x-cli restore: " << block.key << ": register " << r << " reads back "
                    << back[at] << ", not " << values[at] << "\n";
                row.fate = Fate::WrittenNotVerified;
                row.why = "register " + std::to_string(r) + " reads back " +
                          std::to_string(back[at]) + ", not " + std::to_string(values[at]);
                return row;
            }
        }
    }
    row.fate = Fate::WrittenAndReadBack;
    return row;
}

// The gateway's serial side would stay where the display was: it would be lost to it.
bool LosesGateway(const Registers& values, const Registers& held) {
    return !std::equal(values.begin() + 1, values.end(), held.begin() + 1);
}

std::string GatewayRefusal(const Line& line, const Registers& values) {
    return line.port.Label() +
           " is a network gateway: its serial side keeps its own framing and speed and would "
           "lose the display on " +
           Describe(LineAfter(line, values)) +
           "; nothing was written. Change the display's framing and speed on a serial port "
           "(then the gateway's to match); through a gateway only the address changes";
}

}  // namespace

bool MoveDisplayLine(modbus::Master& master, const Line& line, const Registers& values,
                     Line& now, std::ostream& out, std::ostream& err, bool* refused,
                     std::string* unwritten) {
    const auto nothingWritten = [&](const std::string& why) {
        if (unwritten) *unwritten = why;
    };
    const device::Block& block = *device::BlockStartingAt(blocks::kDeviceSerial.start);
    now = line;
    // Nothing stops this change half-way: a stop waits until the display has been looked for.
    const StopDeferred deferred;
    Registers held;
    const modbus::Outcome read = Tried(line, [&] {
        return master.ReadBlock(block.registers.start, block.registers.count, held);
    });
    if (!read) {
        err << "ht527x-cli: serial: reading the display's own line: " << Describe(read)
            << " from " << Describe(line) << "; nothing was written\n";
        nothingWritten("reading the display's own line first: " + Describe(read));
        return false;
    }
    if (values == held) {
        out << "serial: the display holds " << Describe(LineAfter(line, values)) << " already\n";
        return true;
    }
    if (!master.SetsLine() && LosesGateway(values, held)) {
        if (refused) *refused = true;
        err << "ht527x-cli: serial: " << GatewayRefusal(line, values) << "\n";
        nothingWritten("a gateway keeps its own framing and speed");
        return false;
    }
    // Where the display answered on a line other than its own (through a gateway), the PC's
    // side stays as it is and only the address follows.
    Line next = LineAfter(line, values);
    if (held != SerialOf(line)) {
        next.framing = line.framing;
        next.baud = line.baud;
        err << "ht527x-cli: serial: the display answers on " << Describe(line) << " but holds "
            << Describe(LineAfter(line, held))
            << " as its own: the port keeps its framing and speed, only the address follows\n";
    }
    // The display takes its new line as soon as it has acknowledged the write, so whatever
    // came back (or nothing) says little: it is looked for where it should be, then where it
    // was.
    // Sent once only, even where a gateway closed the connection before the acknowledgement:
    // the display may have moved already, and is looked for below.
    master.SetResendOnClose(false);
    const modbus::Outcome written = master.WriteBlock(block.registers.start, values);
    master.SetResendOnClose(true);
    if (written.result == modbus::Result::NotSent ||
        written.result == modbus::Result::Interrupted) {
        err << "ht527x-cli: serial: " << Describe(written) << "; nothing was written\n";
        nothingWritten(Describe(written));
        return false;
    }
    if (!written)
        err << "ht527x-cli: serial: the acknowledgement: " << Describe(written)
            << "; looking for the display on " << Describe(next) << "\n";
    // Any block the display answers shows where it is (the clock: a read of 4000..4002 could
    // meet the very trouble the write met).
    const auto answersOn = [&](const Line& at) {
        Registers clock;
        return MoveTo(master, at) && Tried(at, [&] {
                                         return master.ReadBlock(blocks::kClock.start,
                                                                 blocks::kClock.count, clock);
                                     }).result == modbus::Result::Ok;
    };
    if (answersOn(next)) {
        now = next;
        out << "serial: the display now answers on " << Describe(next) << "\n";
        return true;
    }
    if (answersOn(line)) {
        err << "ht527x-cli: serial: the display did not take its new line; it still answers on "
            << Describe(line) << ": " << OptionsFor(line) << "\n";
        return false;
    }
    MoveTo(master, next);
    err << "ht527x-cli: serial: the display answers neither on " << Describe(next) << " nor on "
        << Describe(line) << "; find it with: " << OptionsFor(line) << " scan\n";
    return false;
}

int Backup(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err) {
    std::map<std::string, Registers> blocks;
    if (!ReadConfiguration(line, blocks, err))
        return StopSignal() ? StopStatus() : kCommunicationFailure;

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
    // Written beside, flushed and renamed, so that neither a failure nor a power cut leaves
    // half a backup. Binary: the same bytes on Windows as on Linux, so a backup moves between
    // them as is.
    std::string why;
    if (!platform::WriteFileWhole(options.file, json.dump(2) + "\n", why)) {
        err << "ht527x-cli backup: cannot write " << options.file << ": " << why << "\n";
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
    if (!ReadConfiguration(line, display, err))
        return StopSignal() ? StopStatus() : kCommunicationFailure;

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

    const std::unique_ptr<modbus::Master> master = OpenLine(line, err);
    if (!master) return kCommunicationFailure;
    // Through a gateway a file that moves the display's framing or speed is refused before any
    // block is written, not after all the others.
    const device::Block& serial = *device::BlockStartingAt(blocks::kDeviceSerial.start);
    if (!master->SetsLine() && Chosen(serial, options) && file.Has(serial)) {
        Registers held;
        const modbus::Outcome read = Tried(line, [&] {
            return master->ReadBlock(serial.registers.start, serial.registers.count, held);
        });
        if (read && LosesGateway(file.blocks[serial.key], held)) {
            err << "ht527x-cli restore: serial: "
                << GatewayRefusal(line, file.blocks[serial.key]) << "\n";
            return kBadInput;
        }
    }
    // Every block of the display, with what became of it.
    std::vector<Row> rows;
    for (const device::Block* block : ConfigurationBlocks()) {
        Row row;
        row.block = block;
        if (!file.Has(*block))
            row.why = "not in the file";
        else if (!Chosen(*block, options))
            row.why = block->kind == device::BlockKind::Serial ? "needs --with-serial"
                                                               : "needs --with-calibration";
        rows.push_back(row);
    }
    bool failed = false;
    for (Row& row : rows) {
        const device::Block& block = *row.block;
        if (!file.Has(block) || !Chosen(block, options)) continue;
        if (StopSignal()) {
            row.why = std::string("stopped by ") + StopName();
            continue;
        }
        const Registers& values = file.blocks[block.key];
        if (block.kind == device::BlockKind::Serial) {
            // The display moves only once everything else is where the file says.
            if (failed) {
                row.why = "not moved: another block was not restored";
                continue;
            }
            Line now;
            std::string unwritten;
            const bool moved =
                MoveDisplayLine(*master, line, values, now, out, err, nullptr, &unwritten);
            row.fate = moved                ? Fate::WrittenAndReadBack
                       : unwritten.empty() ? Fate::WrittenNotVerified
                                            : Fate::NotWritten;
            if (!moved) row.why = unwritten.empty() ? "see above" : unwritten;
        } else {
            row = WriteAndVerify(*master, line, block, values, err);
        }
        failed = failed || row.fate != Fate::WrittenAndReadBack;
    }
    out << "blocks:\n";
    for (const Row& row : rows)
        out << "  " << row.block->key << ": " << FateText(row.fate)
            << (row.why.empty() ? "" : " (" + row.why + ")") << "\n";
    if (StopSignal()) return StopStatus();
    return failed ? kCommunicationFailure : kOk;
}

}  // namespace cli
