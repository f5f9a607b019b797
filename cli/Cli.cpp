/*
 * Turns a command line into one exchange, or a run of them, with a display, and into an exit
 * status. Run declares the options, parses them, has LineOf turn the line options into a checked
 * Line, and hands that Line to the chosen command. Reading, writing and scanning are done here;
 * the other commands go to functions declared elsewhere. Read and Write reject bad input before
 * OpenLine, so a mistyped request does not touch the port. Results go to `out`, progress and
 * complaints to `err`, and a stop signal has an exit status of its own, apart from communication
 * failures.
 */
#include "cli/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Backup.h"
#include "cli/Fields.h"
#include "cli/Fleet.h"
#include "cli/Monitor.h"
#include "cli/Transfer.h"
#include "device/Map.h"
#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "platform/Convert.h"
#include "platform/Gateway.h"
#include "platform/Ports.h"
#include "platform/Version.h"

using namespace device;

namespace cli {

namespace {


// The most registers one command reads or writes: the largest block of the map.
constexpr int kMostRegisters = blocks::kSlaveDevices.count;

// "4000..4039, 4300..4359 or 7500..7699"
std::string AreasText() {
    std::string text;
    const Area areas[] = {Area::A4000, Area::A4300, Area::A7500};
    for (std::size_t i = 0; i < std::size(areas); ++i) {
        const int first = AreaFirst(areas[i]);
        // The separator is chosen before each area: none before the first, " or " before the last,
        // a comma otherwise. The upper bound is inclusive, hence the -1: an area starting at 4000
        // with 40 registers prints as 4000..4039.
        text += (i == 0 ? "" : (i + 1 == std::size(areas) ? " or " : ", ")) +
                std::to_string(first) + ".." + std::to_string(first + AreaSize(areas[i]) - 1);
    }
    return text;
}

// The line options every command shares, as given.
struct LineOptions {
    std::string port = "COM1";
    std::string framing = "8n2";
    std::uint32_t speed = 9600;
    int address = 1;
    std::uint32_t waitMs = 250;
    int retries = 2;
    std::string trace;
    // These pointers are set by AddLineOptions. The values above hold defaults, so only an
    // option's count() tells a default from the same value typed by the user; Run needs that for
    // scan and monitor.
    CLI::Option* waitOption = nullptr;
    CLI::Option* addressOption = nullptr;
    CLI::Option* framingOption = nullptr;
    CLI::Option* speedOption = nullptr;
};

// The longest a display may take to start answering: a minute is far beyond any display and
// any gateway, and keeps a mistyped wait from outlasting the operator's patience.
constexpr std::uint32_t kLongestWaitMs = 60'000;
// Enforced by the range check in AddLineOptions, so a larger number already fails in parsing and
// LineOf copies the field as it is.
constexpr int kMostRetries = 10;

// The line the options describe; an explanation in `why` when they describe none.
std::optional<Line> LineOf(const LineOptions& o, bool broadcast, std::string& why) {
    Line line;
    std::string refusal;
    const std::optional<platform::PortName> port = platform::ParsePort(o.port, &refusal);
    if (!port) {
        why = "--port: " + refusal;
        return std::nullopt;
    }
    line.port = *port;
    // A negative code marks a framing text that is not known. Run later uses -1 in the same field
    // for a monitor reading a capture, so no valid framing may have a negative code.
    line.framing = FramingCode(o.framing);
    if (line.framing < 0) {
        why = "--framing: 8n1, 8n2, 8e1 or 8o1, not '" + o.framing + "'";
        return std::nullopt;
    }
    // The speed must be one the display has a code for, not merely one the PC's port could set;
    // the message lists them from the same table.
    if (slaves::BusSpeedCode(o.speed) < 0) {
        why = "--speed: one of the display's speeds";
        for (std::uint32_t speed : slaves::kBusSpeeds) why += " " + std::to_string(speed);
        why += ", not " + std::to_string(o.speed);
        return std::nullopt;
    }
    line.baud = o.speed;
    // Address 0 passes only when `broadcast` is set, which Run does for write alone: `write -a 0`
    // is accepted, `read -a 0` is refused. Negative addresses and those above the maximum are
    // refused either way.
    if ((o.address < static_cast<int>(kMinDeviceAddress) && !(broadcast && o.address == 0)) ||
        o.address > static_cast<int>(kMaxDeviceAddress)) {
        why = "--address: " + std::to_string(kMinDeviceAddress) + " .. " +
              std::to_string(kMaxDeviceAddress) + (broadcast ? " (0 for every display)" : "") +
              ", not " + std::to_string(o.address);
        return std::nullopt;
    }
    line.address = o.address;
    // The wait and the retries need no test here: the parser has already held them to their
    // ranges.
    line.turnaroundMs = o.waitMs;
    line.retries = o.retries;
    return line;
}

// A register's value as the command line writes it: 16-bit registers as unsigned decimals,
// the 32-bit ones from 7500 as floats in their shortest exact form.
std::string ValueText(int r, std::uint32_t value) {
    // The mask keeps the low 16 bits, the whole of a two-byte register. For the wider ones the 32
    // bits are the float's own pattern, so bit_cast reinterprets them; a numeric conversion would
    // print a different number.
    if (RegisterWidth(r) == 2) return std::to_string(value & 0xFFFF);
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::bit_cast<float>(value));
    return std::string(buffer, result.ptr);
}

// Parses a value for register r; false for text that is no such value.
bool ParseValue(int r, const std::string& text, std::uint32_t& value) {
    if (RegisterWidth(r) == 2) {
        std::int32_t v = 0;
        // The text is parsed into a signed 32-bit number first, so that -1 and 70000 are refused
        // by the range test and do not wrap into some other 16-bit value.
        if (!platform::TryTextToInt(text, v) || v < 0 || v > 0xFFFF) return false;
        value = static_cast<std::uint32_t>(v);
        return true;
    }
    double v = 0;
    if (!platform::TryTextToFloat(text, v)) return false;
    const float single = static_cast<float>(v);
    // Tested after narrowing, because a number can be finite as a double and still too large for a
    // float: 1e39 exceeds the largest float, about 3.4e38, and is refused here.
    if (!std::isfinite(single)) return false;
    // A value too small for a single would go out as 0: not what was asked for.
    if (v != 0 && single == 0) return false;
    value = std::bit_cast<std::uint32_t>(single);
    return true;
}

// A block lies within one area of the register map and fits one frame.
bool BlockInMap(int start, int count, std::string& why) {
    // The count is judged first, so the area test and its message work with a count of at least 1
    // and at most one frame's worth.
    if (count < 1 || count > kMostRegisters) {
        why = "a block has 1 .. " + std::to_string(kMostRegisters) + " registers";
        return false;
    }
    // Both ends must fall in the same area. In the area 4000..4039, start 4030 with count 10 ends
    // at 4039 and fits; count 11 would reach 4040 and is refused.
    if (!InOneArea(start, count)) {
        why = "registers " + std::to_string(start) + " .. " + std::to_string(start + count - 1) +
              " are not one block of " + AreasText();
        return false;
    }
    return true;
}

// What a command says and gives back when its exchange failed or was stopped.
int Failed(const char* command, const modbus::Outcome& outcome, const Line& line,
           std::ostream& err) {
    // A stop is told apart from a line failure: it names the signal and returns the stop status,
    // so a calling script does not mistake Ctrl-C for a silent display.
    if (outcome.result == modbus::Result::Interrupted) {
        err << "ht527x-cli " << command << ": stopped by " << StopName() << "\n";
        return StopStatus();
    }
    err << "ht527x-cli " << command << ": " << Describe(outcome) << " from " << Describe(line)
        << "\n";
    return kCommunicationFailure;
}

// Prints one "register value" pair per line, and only after the whole block has arrived, so a
// failed read leaves `out` empty. The values are printed in the form ParseValue accepts for the
// same register.
int Read(const Line& line, int start, int count, std::ostream& out, std::ostream& err) {
    std::string why;
    if (!BlockInMap(start, count, why)) {
        err << "ht527x-cli read: " << why << "\n";
        return kBadInput;
    }
    const std::unique_ptr<modbus::Master> master = OpenLine(line, err);
    if (!master) return kCommunicationFailure;
    std::vector<std::uint32_t> values;
    const modbus::Outcome outcome = master->ReadBlock(start, count, values);
    if (!outcome) return Failed("read", outcome, line, err);
    for (int i = 0; i < count; ++i)
        out << start + i << " " << ValueText(start + i, values[static_cast<std::size_t>(i)])
            << "\n";
    return kOk;
}

// The choices of `write` beyond its values.
struct WriteOptions {
    bool raw = false;         // send exactly what was given, unchecked
    bool withSerial = false;  // a write of the display's own line, followed
};

// Why the display cannot hold the write (the block and field), read from the display where
// the write covers only part of a block whose fields are judged together; empty when it can.
// A failed read gives its outcome in `read`.
std::string RefusalOfWrite(modbus::Master& master, const Line& line, int start,
                           const std::vector<std::uint32_t>& values, modbus::Outcome& read) {
    // `end` is one past the last register written, like RegisterBlock::End(), so the comparisons
    // below work on half-open ranges.
    const int end = start + static_cast<int>(values.size());
    // Starts as Ok so that the caller can tell the two meanings of an empty return apart: a write
    // that is fine, and a check that could not be made because a read failed.
    read = {modbus::Result::Ok, 0, {}};
    for (const device::Block& block : device::Blocks()) {
        const RegisterBlock& r = block.registers;
        // Skips blocks without fields to judge and blocks the write does not touch. A write of
        // 4000..4002 has end 4003, so a block starting at 4003 is not touched. One write may touch
        // several blocks; each is checked by itself and the first refusal ends the search.
        if (block.fields.empty() || r.End() <= start || r.start >= end) continue;
        std::vector<std::uint32_t> whole;
        // True when the write leaves out registers at either end of the block. Their present
        // values are then needed, since Check judges the block as it would stand after the write.
        if (start > r.start || end < r.End()) {
            if (line.address == 0)
                return std::string(block.key) + ": the write covers part of the block, which " +
                       "a broadcast cannot read to check; write all of " +
                       std::to_string(r.start) + " .. " + std::to_string(r.End() - 1);
            read = Tried(line, [&] { return master.ReadBlock(r.start, r.count, whole); });
            // The empty text here does not mean approval. The caller must look at `read` before it
            // looks at the returned text.
            if (!read) return "";
        } else {
            // The zeros are only room to copy into: the write covers the whole block, so the loop
            // below replaces each of them.
            whole.assign(static_cast<std::size_t>(r.count), 0);
        }
        // Lays the new values over the block, limited to the registers both have. For a block
        // starting at 4010 and a write of 4012..4013, `at` runs over 4012 and 4013, filling
        // whole[2] and whole[3] from values[0] and values[1].
        for (int at = std::max(start, r.start); at < std::min(end, r.End()); ++at)
            whole[static_cast<std::size_t>(at - r.start)] = values[static_cast<std::size_t>(at - start)];
        const std::string refused = Check(block, whole);
        if (!refused.empty()) return std::string(block.key) + ": " + refused;
    }
    return "";
}

// The order matters: the block's place in the map, then each value, then the rules for the
// display's own line, all before the port is opened; then the check of the fields, which may need
// to read the display; and the write last. Each of these steps can end the command with nothing
// written.
int Write(const Line& line, int start, const std::vector<std::string>& texts,
          const WriteOptions& options, std::ostream& out, std::ostream& err) {
    const int count = static_cast<int>(texts.size());
    std::string why;
    if (!BlockInMap(start, count, why)) {
        err << "ht527x-cli write: " << why << "\n";
        return kBadInput;
    }
    // All the values are parsed before anything is sent, so one bad text in the middle refuses the
    // whole write. Each is parsed for its own register, since the width depends on the register
    // number.
    std::vector<std::uint32_t> values(texts.size());
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (!ParseValue(start + i, texts[at], values[at])) {
            err << "ht527x-cli write: register " << start + i << ": '" << texts[at] << "' is no "
                << (RegisterWidth(start + i) == 2 ? "value 0 .. 65535" : "finite float") << "\n";
            return kBadInput;
        }
    }
    const RegisterBlock& own = blocks::kDeviceSerial;
    // A half-open overlap test: touching a single register of the display's own line is enough,
    // even when the write starts before that block or ends after it.
    const bool ownLine = start < own.End() && start + count > own.start;
    if (ownLine && !options.withSerial) {
        err << "ht527x-cli write: registers " << own.start << " .. " << own.End() - 1
            << " are the display's own address, framing and speed: the display leaves this "
               "line when they change; pass --with-serial and the command follows it\n";
        return kBadInput;
    }
    // Following the display needs its complete new line, address, framing and speed, and a single
    // display to follow. So the write must match the block exactly, and a broadcast is refused.
    if (options.withSerial && (start != own.start || count != own.count || line.address == 0)) {
        err << "ht527x-cli write: --with-serial writes the display's own line whole, to one "
               "display: write "
            << own.start << " ADDRESS FRAMING SPEED --with-serial\n";
        return kBadInput;
    }
    const std::unique_ptr<modbus::Master> master = OpenLine(line, err);
    if (!master) return kCommunicationFailure;
    // --raw skips only this check of the fields. The map, the value ranges and the rules for the
    // display's own line have been applied by now.
    if (!options.raw) {
        modbus::Outcome read;
        const std::string refused = RefusalOfWrite(*master, line, start, values, read);
        // Looked at before `refused`, which is also empty when the read failed; in the other order
        // a failed check would pass for approval and the write would go out.
        if (!read) return Failed("write", read, line, err);
        if (!refused.empty()) {
            err << "ht527x-cli write: " << refused
                << "; nothing was written (--raw sends the values as given)\n";
            return kBadInput;
        }
    }
    if (options.withSerial) {
        Line now;
        bool refused = false;
        const bool moved = MoveDisplayLine(*master, line, values, now, out, err, &refused);
        // A stop asked for meanwhile is acted on now that the display has been found.
        if (StopSignal()) return StopStatus();
        // Three endings: the display was moved, the new values were refused (bad input), or
        // anything else, which counts as a communication failure.
        return moved ? kOk : refused ? kBadInput : kCommunicationFailure;
    }
    const modbus::Outcome outcome = master->WriteBlock(start, values);
    // Only these two results leave it open whether the write took effect; other failures go to
    // Failed below. A broadcast is left out because no single display can be read back.
    if (line.address != 0 && (outcome.result == modbus::Result::NoAnswer ||
                              outcome.result == modbus::Result::BadReply)) {
        // The request went out and the acknowledgement did not come back whole: the display
        // may have carried it out. What it holds now tells.
        err << "ht527x-cli write: no good acknowledgement (" << Describe(outcome)
            << "); the display may have carried it out: reading it back\n";
        std::vector<std::uint32_t> back;
        const modbus::Outcome read =
            Tried(line, [&] { return master->ReadBlock(start, count, back); });
        if (read.result == modbus::Result::Interrupted) return Failed("write", read, line, err);
        if (!read) {
            err << "ht527x-cli write: reading back: " << Describe(read) << " from "
                << Describe(line) << "; whether the display carried out the write is not known\n";
            return kCommunicationFailure;
        }
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // Compares bit patterns, not numbers: for a float register, 0 written and -0 read back
            // count as different. The first difference ends the command, and ValueText shows both
            // values as the user would type them.
            if (back[at] != values[at]) {
                err << "ht527x-cli write: the display did not carry it out: register " << start + i
                    << " reads back " << ValueText(start + i, back[at]) << ", not "
                    << ValueText(start + i, values[at]) << "\n";
                return kCommunicationFailure;
            }
        }
        err << "ht527x-cli write: the display carried it out: every register reads back as "
               "written\n";
        // Success although the acknowledgement was lost: the registers hold what was asked for,
        // which is what the exit status reports.
        return kOk;
    }
    if (!outcome) return Failed("write", outcome, line, err);
    if (line.address == 0)
        err << "ht527x-cli write: sent to every display on the line; none answers a broadcast, "
               "so none has confirmed it\n";
    return kOk;
}

// The lines a scan tries, the given one first, then the display's factory line.
std::vector<std::pair<int, std::uint32_t>> ScanLines(const Line& given) {
    // Dereferenced without a test, so both register constants must name fields of the map. A
    // change to the map has to keep them.
    const device::Field& framing = *FieldOf(kOwnFramingRegister);
    const device::Field& speed = *FieldOf(kOwnSpeedRegister);
    std::vector<std::pair<int, std::uint32_t>> lines = {
        {given.framing, given.baud},
        {static_cast<int>(framing.factory), slaves::BusSpeed(static_cast<int>(speed.factory))}};
    // Goes from the highest speed code to the lowest, with all framings at one speed before the
    // next speed. The given line and the factory line stand in front and turn up here again.
    for (int code = static_cast<int>(slaves::kBusSpeeds.size()) - 1; code >= 0; --code)
        for (int f = 0; f < static_cast<int>(kFramingTexts.size()); ++f)
            lines.emplace_back(f, slaves::BusSpeed(code));
    std::vector<std::pair<int, std::uint32_t>> unique;
    // Drops repeats but keeps the first occurrence, so the order of preference survives; sorting
    // first would lose it. With the ten speeds and four framings the help names, the 42 entries
    // shrink to 40, or to the same 40 when the given line is the factory line.
    for (const auto& l : lines)
        if (std::find(unique.begin(), unique.end(), l) == unique.end()) unique.push_back(l);
    return unique;
}

// Prints the line found in two forms: as options for this program, and as settings for the tool,
// whose list of speeds may lack the one the display uses.
void Found(const Line& at, std::ostream& out) {
    out << "found: " << Describe(at) << "\n";
    out << OptionsFor(at) << "\n";
    const bool pcSpeed = std::find(kSpeedTexts.begin(), kSpeedTexts.end(),
                                   std::to_string(at.baud)) != kSpeedTexts.end();
    // A path named on the command line reaches the tool through the first port's mapping.
    const int com = at.port.com >= 0 ? at.port.com : 0;
    if (at.port.com < 0) out << platform::MappingVariable(com) << "=" << at.port.written << "\n";
    // The port index counts from 0 and the tool's names from 1, hence the +1: index 0 is shown as
    // COM 1. A device path or gateway has no index, takes 0, and so appears as COM 1 together with
    // the mapping line printed above.
    if (pcSpeed)
        out << "in the tool: COM " << com + 1 << ", " << FramingName(at.framing) << ", " << at.baud
            << ", address " << at.address << "\n";
    else
        out << "the tool's speeds lack " << at.baud
            << " bit/s: move the display to one of them before using the tool\n";
}

// Takes the line by value because it may shorten the wait for its own probes. Returns at the first
// display confirmed by a second read; progress goes to `err`, so `out` holds only the find.
int Scan(Line line, bool waitGiven, std::ostream& out, std::ostream& err) {
    // A display starts answering within a few milliseconds: a probe that hears no first byte
    // within that and one character time is over; one that has begun is waited for whole.
    if (!waitGiven) line.turnaroundMs = 30;
    // Address 1 is added only when it is not the given one. With -a 7 the first pass probes 1 and
    // 7 on each line, and the second the other 245 addresses.
    std::vector<int> likely = {line.address};
    if (line.address != 1) likely.push_back(1);
    const std::unique_ptr<modbus::Master> master = OpenLine(line, err);
    if (!master) return kCommunicationFailure;
    // A gateway's serial side stays on its own line whatever the PC sets: only the addresses
    // are tried.
    const std::vector<std::pair<int, std::uint32_t>> lines =
        master->SetsLine() ? ScanLines(line)
                           : std::vector<std::pair<int, std::uint32_t>>{{line.framing, line.baud}};
    // Two passes: the likely addresses on every line, then every other address.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            Line at = line;
            at.framing = lines[i].first;
            at.baud = lines[i].second;
            // A port that refuses a setting is still tried: its probes find nothing.
            MoveTo(*master, at);
            err << "scan: " << FramingName(at.framing) << " " << at.baud << " ("
                << (pass == 0 ? "likely addresses" : "addresses 1 .. 247") << ", line " << i + 1
                << " of " << lines.size() << ")\n";
            for (int address = static_cast<int>(kMinDeviceAddress);
                 address <= static_cast<int>(kMaxDeviceAddress); ++address) {
                const bool isLikely =
                    std::find(likely.begin(), likely.end(), address) != likely.end();
                // Sends each address to exactly one of the two passes: likely ones when pass is 0,
                // the others when it is 1. Within a pass the addresses go upwards, so 1 is probed
                // before a given 7.
                if (isLikely != (pass == 0)) continue;
                if (StopSignal()) {
                    err << "scan: stopped by " << StopName() << "\n";
                    return StopStatus();
                }
                at.address = address;
                // Both copies of the address must change together: the master uses its own for the
                // request, while `at` is what the messages and Found report.
                master->SetAddress(address);
                std::vector<std::uint32_t> values;
                const modbus::Outcome outcome = master->ReadBlock(
                    blocks::kDeviceSerial.start, blocks::kDeviceSerial.count, values);
                if (outcome.result == modbus::Result::Interrupted) continue;  // said above
                // The test is Answered, not plain success: what matters at this point is that
                // something replied. The stricter test is the read of the clock below, which must
                // succeed.
                if (!Answered(outcome)) continue;
                // A display answers a read of a block it has; a stray frame that happened to
                // look like an answer does not repeat itself.
                const modbus::Outcome confirmed =
                    master->ReadBlock(blocks::kClock.start, blocks::kClock.count, values);
                if (confirmed) {
                    Found(at, out);
                    return kOk;
                }
                err << "scan: an answer on " << Describe(at)
                    << " was not confirmed (the read of the clock: " << Describe(confirmed)
                    << "); going on\n";
            }
        }
    }
    err << "scan: no display answered\n";
    return kCommunicationFailure;
}

// The options are bound to the fields of `o` by reference, so `o` must outlive the parse, and its
// defaults must be in place already, as capture_default_str copies them into the help. Port,
// framing, speed and address are checked later, in LineOf.
void AddLineOptions(CLI::App& app, LineOptions& o) {
    app.add_option("-p,--port", o.port,
                   "COM1 .. COM8 (through HT527X_COMn), a device path, tcp://HOST:PORT (RTU "
                   "frames over TCP), mbtcp://HOST:PORT (Modbus TCP) or rfc2217://HOST:PORT (a "
                   "serial server whose line the PC sets)")
        ->capture_default_str();
    o.framingOption =
        app.add_option("-f,--framing", o.framing, "8n1, 8n2, 8e1 or 8o1")->capture_default_str();
    o.speedOption = app.add_option("-s,--speed", o.speed,
                                   "bit/s: 2400 4800 9600 14400 19200 28800 38400 57600 76800 "
                                   "115200")
                        ->capture_default_str();
    o.addressOption = app.add_option("-a,--address", o.address,
                                     "the display's address, 1 .. 247 (write: 0 for every "
                                     "display, unanswered; monitor: keep this display's frames)")
                          ->capture_default_str();
    o.waitOption = app.add_option("--wait", o.waitMs,
                                  "ms the display may take to start answering, beyond the "
                                  "reply's line time (default 250, scan 30; at most 60000)")
                        ->check(CLI::Range(0u, kLongestWaitMs));
    app.add_option("--retries", o.retries,
                   "further tries of an exchange of backup, diff and restore after a missing or "
                   "broken reply (default 2, at most 10)")
        ->check(CLI::Range(0, kMostRetries));
    app.add_option("--trace", o.trace,
                   "append every frame exchanged to FILE: time, direction, hex, what is wrong "
                   "with it and what it says in the display's words");
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Backs an RQ5/TS9 display's configuration up to a file, compares and restores it, "
        "reads and writes single register blocks, and finds a display whose line settings "
        "are lost.\nRegisters from 7500 are 32-bit: a count of N means N four-byte values.",
        "ht527x-cli"};
    app.set_version_flag("-v,--version", std::string("ht527x-cli ") + platform::kVersion);
    // Ctrl-C ends a gateway's connect and the lookup of its name too.
    platform::SetGatewayStopCheck([] { return StopSignal() != 0; });
    // Exactly one command per run. The dispatch at the end relies on it, and so do `start` and
    // `file`, which several commands share as their target.
    app.require_subcommand(1);
    // Lets the line options stand after the command too, as in `read 4000 3 -a 5`. Subcommands
    // take this setting over when they are created, so it must come before the first
    // add_subcommand.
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

    WriteOptions writeOptions;
    write->add_flag("--raw", writeOptions.raw,
                    "send the values as given, without the checks a restore makes");
    write->add_flag("--with-serial", writeOptions.withSerial,
                    "write the display's own line (4000 ADDRESS FRAMING SPEED) and follow it");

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

    CLI::App* scan = app.add_subcommand(
        "scan", "Finds a display: every framing and speed of the display, addresses 1 .. 247, "
                "the given address and 1 first; stops at the first answer");
    // One set of options serves both scan --all and the fleet commands, so it is declared before
    // either is added.
    FleetOptions fleetOptions;
    scan->add_flag("--all", fleetOptions.all,
                   "list every address that answers on the given framing and speed");
    CLI::App* fleet = AddFleetCommands(app, fleetOptions);

    MonitorOptions monitorOptions;
    CLI::App* monitor = app.add_subcommand(
        "monitor",
        "Listens to a line other masters drive, sending nothing and leaving RTS low, and prints "
        "every frame paired with its reply in the display's words; frames end at 3.5 "
        "character times of silence (1.75 ms above 19200 bit/s). Ctrl-C ends it with a "
        "summary per display");
    monitor->add_flag("--raw", monitorOptions.raw, "time, direction and hex only");
    monitor->add_option("--save", monitorOptions.save,
                        "also write what is heard, with its times, to FILE (a capture)");
    monitor->add_option("--read", monitorOptions.read,
                        "read a capture written by --save instead of a port, at its own framing "
                        "and speed");

    // Done before any exchange, because Scan, Write and the gateway's stop check all act on
    // StopSignal.
    ClearStop();
    // "-inf" and "-nan" would be taken for options; they are values, which no register takes.
    for (int i = 1; i < argc; ++i) {
        // Compares a lower-case copy, so -INF and -NaN are caught as well, while the message shows
        // the word as it was typed.
        std::string word = argv[i];
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (word == "-inf" || word == "-infinity" || word == "-nan") {
            err << "ht527x-cli: '" << argv[i] << "' is no finite float: no register takes it\n";
            return kBadInput;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version also arrive as exceptions, with status 0, and count as success. The
        // parser's other codes are folded into kBadInput, so callers see only this program's own
        // statuses.
        const int status = app.exit(e, out, err);
        return status == 0 ? kOk : kBadInput;
    }

    std::string why;
    // A write may go to every display at once: nobody answers a broadcast.
    std::optional<Line> line = LineOf(lineOptions, write->parsed(), why);
    if (!line) {
        err << "ht527x-cli: " << why << "\n";
        return kBadInput;
    }
    backupOptions.file = file;
    // Set before the dispatch, so the trace travels with the line to whichever command runs.
    if (!lineOptions.trace.empty()) line->trace = modbus::TraceToFile(lineOptions.trace, "ht527x-cli", err);
    if (*read) return Read(*line, start, count, out, err);
    if (*write) return Write(*line, start, values, writeOptions, out, err);
    if (*backup) return Backup(*line, backupOptions, out, err);
    if (*diff) return Diff(*line, backupOptions, out, err);
    if (*restore) return Restore(*line, backupOptions, out, err);
    if (*monitor) {
        // Filters by address only when one was typed. The default address is 1, and passing it on
        // regardless would hide the frames of the other displays.
        if (lineOptions.addressOption->count() > 0) monitorOptions.address = line->address;
        // A capture keeps its own line; one given as well is only compared with it.
        if (!monitorOptions.read.empty() && lineOptions.framingOption->count() == 0 &&
            lineOptions.speedOption->count() == 0)
            line->framing = -1;
        return Monitor(*line, monitorOptions, out, err);
    }
    // Of the fleet commands, backup is asked for by name and anything else is run as a diff; a
    // third one would need its own case here.
    if (*fleet)
        return RunFleet(*fleetOptions.backup ? FleetCommand::Backup : FleetCommand::Diff,
                        fleetOptions, *line, out, err);
    // The default of 250 ms cannot be told from a typed 250 by its value, so the option's count
    // decides. Without --wait, Scan uses 30 ms for its probes.
    const bool waitGiven = lineOptions.waitOption->count() > 0;
    return fleetOptions.all ? ScanAll(*line, waitGiven, out, err) : Scan(*line, waitGiven, out, err);
}

}  // namespace cli
