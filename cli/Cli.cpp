#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Backup.h"
#include "cli/Transfer.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Serial.h"
#include "platform/Version.h"

using namespace device;

namespace cli {

namespace {

std::atomic<bool> g_stop{false};

// The line options every command shares, as given.
struct LineOptions {
    std::string port = "COM1";
    std::string framing = "8n2";
    std::uint32_t speed = 9600;
    int address = 1;
    std::uint32_t waitMs = 250;
    CLI::Option* waitOption = nullptr;
};

// The line the options describe; an explanation in `why` when they describe none.
std::optional<Line> LineOf(const LineOptions& o, std::string& why) {
    Line line;
    if (o.port.size() == 4 && o.port.compare(0, 3, "COM") == 0 && o.port[3] >= '1' &&
        o.port[3] <= '8') {
        line.port = o.port[3] - '1';
    } else if (!o.port.empty() && o.port.front() == '/') {
        line.device = o.port;
    } else {
        why = "--port: COM1 .. COM8 or a device path, not '" + o.port + "'";
        return std::nullopt;
    }
    line.framing = FramingCode(o.framing);
    if (line.framing < 0) {
        why = "--framing: 8n1, 8n2, 8e1 or 8o1, not '" + o.framing + "'";
        return std::nullopt;
    }
    if (SpeedCode(o.speed) < 0) {
        why =
            "--speed: one of the display's speeds 2400 4800 9600 14400 19200 28800 38400 "
            "57600 76800 115200, not " +
            std::to_string(o.speed);
        return std::nullopt;
    }
    line.baud = o.speed;
    if (o.address < 1 || o.address > 247) {
        why = "--address: 1 .. 247, not " + std::to_string(o.address);
        return std::nullopt;
    }
    line.address = o.address;
    line.turnaroundMs = o.waitMs;
    return line;
}

// A register's value as the command line writes it: 16-bit registers as unsigned decimals,
// the 32-bit ones from 7500 as floats in their shortest exact form.
std::string ValueText(int r) {
    const std::uint32_t value = registerImage.Value(r);
    if (RegisterWidth(r) == 2) return std::to_string(value & 0xFFFF);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, registerImage.FloatAt(r));
    return std::string(buffer, result.ptr);
}

// Parses a value for register r into its slot; false for text that is no such value.
bool ParseValue(int r, const std::string& text) {
    if (RegisterWidth(r) == 2) {
        std::int32_t v = 0;
        if (!platform::TryTextToInt(text, v) || v < 0 || v > 0xFFFF) return false;
        registerImage.Slot(r) = static_cast<std::uint32_t>(v);
        return true;
    }
    double v = 0;
    if (!platform::TryTextToFloat(text, v)) return false;
    const float single = static_cast<float>(v);
    if (!std::isfinite(single)) return false;
    registerImage.SetFloat(r, single);
    return true;
}

// A block lies within one area of the register map and fits one frame.
bool BlockInMap(int start, int count, std::string& why) {
    const auto area = [](int r) {
        if (r >= kArea4000First && r < kArea4000First + kArea4000Size) return 1;
        if (r >= kArea4300First && r < kArea4300First + kArea4300Size) return 2;
        if (r >= kArea7500First && r < kArea7500First + kArea7500Size) return 3;
        return 0;
    };
    if (count < 1 || count > 60) {
        why = "a block has 1 .. 60 registers";
        return false;
    }
    if (area(start) == 0 || area(start) != area(start + count - 1)) {
        why = "registers " + std::to_string(start) + " .. " + std::to_string(start + count - 1) +
              " are not one block of 4000..4039, 4300..4359 or 7500..7699";
        return false;
    }
    return true;
}

int Read(const Line& line, int start, int count, std::ostream& out, std::ostream& err) {
    std::string why;
    if (!BlockInMap(start, count, why)) {
        err << "ht527x-cli read: " << why << "\n";
        return kBadInput;
    }
    if (!OpenLine(line)) return kCommunicationFailure;
    const Outcome outcome = ReadBlock(line, start, count);
    if (!outcome) {
        err << "ht527x-cli read: " << Describe(outcome) << " from " << Describe(line) << "\n";
        return kCommunicationFailure;
    }
    for (int r = start; r < start + count; ++r) out << r << " " << ValueText(r) << "\n";
    return kOk;
}

int Write(const Line& line, int start, const std::vector<std::string>& values, std::ostream& err) {
    const int count = static_cast<int>(values.size());
    std::string why;
    if (!BlockInMap(start, count, why)) {
        err << "ht527x-cli write: " << why << "\n";
        return kBadInput;
    }
    for (int i = 0; i < count; ++i) {
        if (!ParseValue(start + i, values[static_cast<std::size_t>(i)])) {
            err << "ht527x-cli write: register " << start + i << ": '"
                << values[static_cast<std::size_t>(i)] << "' is no "
                << (RegisterWidth(start + i) == 2 ? "value 0 .. 65535" : "finite float") << "\n";
            return kBadInput;
        }
    }
    if (!OpenLine(line)) return kCommunicationFailure;
    const Outcome outcome = WriteBlock(line, start, count);
    if (!outcome) {
        err << "ht527x-cli write: " << Describe(outcome) << " from " << Describe(line) << "\n";
        return kCommunicationFailure;
    }
    return kOk;
}

// The lines a scan tries, the given one first, then the display's factory line.
std::vector<std::pair<int, std::uint32_t>> ScanLines(const Line& given) {
    std::vector<std::pair<int, std::uint32_t>> lines = {{given.framing, given.baud}, {1, 9600}};
    for (int code = 9; code >= 0; --code)
        for (int framing = 0; framing < 4; ++framing)
            lines.emplace_back(framing, SpeedOfCode(code));
    std::vector<std::pair<int, std::uint32_t>> unique;
    for (const auto& l : lines)
        if (std::find(unique.begin(), unique.end(), l) == unique.end()) unique.push_back(l);
    return unique;
}

int Scan(Line line, bool waitGiven, std::ostream& out, std::ostream& err) {
    // A display answers within a few milliseconds; a probe waits for that and the line time.
    if (!waitGiven) line.turnaroundMs = 30;
    const std::vector<std::pair<int, std::uint32_t>> lines = ScanLines(line);
    std::vector<int> likely = {line.address};
    if (line.address != 1) likely.push_back(1);
    g_stop = false;

    const auto found = [&](const Line& at) {
        out << "found: " << Describe(at) << "\n";
        const std::string port =
            at.device.empty() ? "COM" + std::to_string(at.port + 1) : at.device;
        out << "ht527x-cli --port " << port << " --framing " << FramingName(at.framing)
            << " --speed " << at.baud << " --address " << at.address << "\n";
        const bool pcSpeed =
            std::find(baudTable.begin(), baudTable.end(), at.baud) != baudTable.end();
        if (!at.device.empty()) out << "HT527X_COM" << at.port + 1 << "=" << at.device << "\n";
        if (pcSpeed)
            out << "in the tool: COM " << at.port + 1 << ", " << FramingName(at.framing) << ", "
                << at.baud << ", address " << at.address << "\n";
        else
            out << "the tool's speeds lack " << at.baud
                << " bit/s: move the display to one of them before using the tool\n";
        modbusLink().ClosePort();
        return kOk;
    };

    // Two passes: the likely addresses on every line, then every other address.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Line at = line;
            at.framing = lines[i].first;
            at.baud = lines[i].second;
            if (!OpenLine(at)) return kCommunicationFailure;
            err << "scan: " << FramingName(at.framing) << " " << at.baud << " ("
                << (pass == 0 ? "likely addresses" : "addresses 1 .. 247") << ", line " << i + 1
                << " of " << lines.size() << ")\n";
            for (int address = 1; address <= 247; ++address) {
                const bool isLikely =
                    std::find(likely.begin(), likely.end(), address) != likely.end();
                if (isLikely != (pass == 0)) continue;
                if (g_stop) {
                    modbusLink().ClosePort();
                    err << "scan: stopped\n";
                    return kCommunicationFailure;
                }
                at.address = address;
                const Outcome outcome =
                    ReadBlock(at, blocks::kDeviceSerial.start, blocks::kDeviceSerial.count);
                if (outcome || outcome.result == Result::Exception) return found(at);
            }
        }
    }
    modbusLink().ClosePort();
    err << "scan: no display answered\n";
    return kCommunicationFailure;
}

void AddLineOptions(CLI::App& app, LineOptions& o) {
    app.add_option("-p,--port", o.port, "COM1 .. COM8 (through HT527X_COMn) or a device path")
        ->capture_default_str();
    app.add_option("-f,--framing", o.framing, "8n1, 8n2, 8e1 or 8o1")->capture_default_str();
    app.add_option("-s,--speed", o.speed,
                   "bit/s: 2400 4800 9600 14400 19200 28800 38400 57600 76800 115200")
        ->capture_default_str();
    app.add_option("-a,--address", o.address, "the display's address, 1 .. 247")
        ->capture_default_str();
    o.waitOption = app.add_option("--wait", o.waitMs,
                                  "ms the display may take to start answering, beyond the "
                                  "reply's line time (default 250, scan 30)");
}

}  // namespace

void RequestStop() {
    g_stop = true;
}

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Backs an RQ5/TS9 display's configuration up to a file, compares and restores it, "
        "reads and writes single register blocks, and finds a display whose line settings "
        "are lost.\nRegisters from 7500 are 32-bit: a count of N means N four-byte values.",
        "ht527x-cli"};
    app.set_version_flag("-v,--version", std::string("ht527x-cli ") + platform::kVersion);
    app.require_subcommand(1);
    app.fallthrough();
    LineOptions lineOptions;
    AddLineOptions(app, lineOptions);

    int start = 0, count = 0;
    std::vector<std::string> values;
    std::string file;
    BackupOptions backupOptions;

    CLI::App* read = app.add_subcommand("read", "Reads one block and prints register and value");
    read->add_option("START", start, "first register")->required();
    read->add_option("COUNT", count, "number of registers")->required();

    CLI::App* write = app.add_subcommand("write", "Writes one block from the values given");
    write->add_option("START", start, "first register")->required();
    write->add_option("VALUE", values, "decimal values (floats from 7500)")->required();

    CLI::App* backup =
        app.add_subcommand("backup", "Reads the display's whole configuration into a JSON file");
    backup->add_option("FILE", file, "the file to write")->required();

    CLI::App* diff = app.add_subcommand(
        "diff", "Compares the display with a backup, field by field (exit 3 when they differ)");
    diff->add_option("FILE", file, "the backup")->required();

    CLI::App* restore = app.add_subcommand(
        "restore", "Checks a backup, writes it to the display and reads each block back");
    restore->add_option("FILE", file, "the backup")->required();
    restore->add_flag("--with-calibration", backupOptions.withCalibration,
                      "also the recalibration coefficients of the two inputs");
    restore->add_flag("--with-serial", backupOptions.withSerial,
                      "also the display's own address, framing and speed (last; follows the "
                      "display to its new line)");
    restore->add_flag("--dry-run", backupOptions.dryRun, "print the frames, send nothing");

    app.add_subcommand("scan",
                       "Finds a display: every framing and speed of the display, addresses "
                       "1 .. 247, the given address and 1 first; stops at the first answer");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return status == 0 ? kOk : kBadInput;
    }

    std::string why;
    const std::optional<Line> line = LineOf(lineOptions, why);
    if (!line) {
        err << "ht527x-cli: " << why << "\n";
        return kBadInput;
    }
    backupOptions.file = file;
    if (*read) return Read(*line, start, count, out, err);
    if (*write) return Write(*line, start, values, err);
    if (*backup) return Backup(*line, backupOptions, out, err);
    if (*diff) return Diff(*line, backupOptions, out, err);
    if (*restore) return Restore(*line, backupOptions, out, err);
    return Scan(*line, lineOptions.waitOption->count() > 0, out, err);
}

}  // namespace cli
