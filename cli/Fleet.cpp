/*
 * Backs up or compares a whole list of displays, and scans one line for every address that
 * answers. A fleet run reads and checks the complete list before any display is contacted, then
 * groups the displays by physical line and lets a pool of threads take one group at a time. Each
 * thread stores its results in slots of its own, and the table is printed from them in file order
 * once all threads have ended. A stop signal is looked for between displays and between scanned
 * addresses.
 */
#include "cli/Fleet.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "cli/Backup.h"
#include "cli/BackupFile.h"
#include "cli/ExitStatus.h"
#include "device/Map.h"
#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "platform/Clock.h"
#include "platform/Ports.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kLongestName = 64;
constexpr std::size_t kMostDisplays = 1000;

// A name that is a file name of its own everywhere: no path, no hidden file, nothing a shell or
// another system reads otherwise.
bool GoodName(const std::string& name) {
    return !name.empty() && name.size() <= kLongestName && name.front() != '.' &&
           name.front() != '-' && std::all_of(name.begin(), name.end(), [](char c) {
               // The cast matters for bytes above 127: char may be signed, and isalnum is
               // undefined for negative values.
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ||
                      c == '.';
           });
}

// The display at `index` of the file, its line filled in; empty, or the reason.
std::string ReadDisplay(const Json& entry, std::size_t index, const Line& defaults,
                        FleetDisplay& display) {
    // Messages count from 1, so index 0 is "display 1".
    const std::string at = "display " + std::to_string(index + 1);
    if (!entry.is_object()) return at + " is no object";
    static const std::set<std::string> kKeys = {"name", "port", "address", "framing", "speed"};
    // An unknown key is an error because ignoring it would hide a slip: a misspelt "speed" would
    // quietly leave the display on the default speed.
    for (const auto& [key, ignored] : entry.items())
        if (!kKeys.count(key))
            return at + ": unknown key \"" + key + "\" (name, port, address, framing, speed)";
    // Returns false both for a missing key and for a value that is no string. Where the two need
    // different messages, as for "port", the caller tests for the key first.
    const auto text = [&](const char* key, std::string& value) {
        const auto found = entry.find(key);
        if (found == entry.end() || !found->is_string()) return false;
        value = found->get<std::string>();
        return true;
    };
    if (!text("name", display.name) || !GoodName(display.name))
        return at + ": \"name\" is 1 .. " + std::to_string(kLongestName) +
               " letters, digits, '-', '_' or '.', not beginning with '.' or '-'";
    const std::string named = at + " (" + display.name + ")";
    // The defaults go in first and the keys below overwrite them. Port and address are required in
    // every entry, so these two never come from the defaults.
    display.line = defaults;
    std::string port, refusal;
    if (!entry.contains("port")) return named + ": \"port\" is missing";
    if (!text("port", port))
        return named + ": \"port\" is a text (\"COM1\", \"/dev/ttyUSB0\", \"tcp://HOST:PORT\"), not " +
               entry["port"].dump();
    const std::optional<platform::PortName> parsed = platform::ParsePort(port, &refusal);
    if (!parsed) return named + ": \"port\": " + refusal;
    display.line.port = *parsed;
    const auto address = entry.find("address");
    // The parser stores only non-negative integers as unsigned, so -1, 1.5 and "1" are all
    // refused. The range is compared in 64 bits before the value is narrowed to int; otherwise
    // 4294967297 could pass as address 1.
    if (address == entry.end() || !address->is_number_unsigned() ||
        address->get<std::uint64_t>() < device::kMinDeviceAddress ||
        address->get<std::uint64_t>() > device::kMaxDeviceAddress)
        return named + ": \"address\" is " + std::to_string(device::kMinDeviceAddress) + " .. " +
               std::to_string(device::kMaxDeviceAddress);
    display.line.address = address->get<int>();
    if (entry.contains("framing")) {
        std::string framing;
        if (!text("framing", framing) || device::FramingCode(framing) < 0)
            return named + ": \"framing\" is 8n1, 8n2, 8e1 or 8o1";
        display.line.framing = device::FramingCode(framing);
    }
    if (entry.contains("speed")) {
        const Json& speed = entry["speed"];
        // The order of the tests counts: the size is checked before the value is read as 32 bits,
        // or 4294976896 would wrap to 9600 and be accepted.
        if (!speed.is_number_unsigned() || speed.get<std::uint64_t>() > UINT32_MAX ||
            device::slaves::BusSpeedCode(speed.get<std::uint32_t>()) < 0)
            return named + ": \"speed\" is one of the display's speeds";
        display.line.baud = speed.get<std::uint32_t>();
    }
    return "";
}

// What one display's run leaves for the table: the text of its row, the exit status behind it, the
// time taken and, for a diff, its difference lines.
struct Done {
    std::string result;
    int status = kOk;
    double seconds = 0;
    std::vector<std::string> differences;
};

// The last line a command said on standard error: why it failed.
std::string LastLine(const std::string& text) {
    // "a\nb\n" gives "b"; a text without a newline comes back whole, and an empty one stays empty.
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const std::size_t newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

// Runs one display with string streams of its own, so that commands on several lines at once do
// not mix their output. Exceptions are turned into a failed row here because one that escaped a
// worker thread would end the whole program.
Done RunOne(FleetCommand command, const FleetDisplay& display, const std::string& dir) {
    BackupOptions options;
    // The name has passed GoodName, so it holds no path separator and the file lands directly in
    // `dir`.
    options.file = (std::filesystem::path(dir) / (display.name + ".json")).string();
    std::ostringstream said, problems;
    const std::int64_t began = platform::MonotonicUs();
    Done outcome;
    try {
        outcome.status = command == FleetCommand::Backup
                             ? Backup(display.line, options, said, problems)
                             : Diff(display.line, options, said, problems);
    } catch (const std::exception& e) {
        // One display's failure, whatever it is, is its row's; no half-written backup stays.
        std::remove((options.file + ".partial").c_str());
        // Written to the same stream as the command's own messages, so LastLine below finds it as
        // the reason for the failure.
        problems << "ht527x-cli: " << e.what() << "\n";
        outcome.status = kCommunicationFailure;
    }
    outcome.seconds = static_cast<double>(platform::MonotonicUs() - began) / 1e6;
    if (outcome.status == kOk) {
        outcome.result = command == FleetCommand::Backup ? "backed up" : "no differences";
    } else if (command == FleetCommand::Diff && outcome.status == kDifferences) {
        // Each line the diff printed counts as one difference: three lines give "3 differences", a
        // single one "1 difference".
        std::istringstream lines(said.str());
        for (std::string line; std::getline(lines, line);) outcome.differences.push_back(line);
        outcome.result = std::to_string(outcome.differences.size()) + " difference" +
                         (outcome.differences.size() == 1 ? "" : "s");
    } else {
        // Every remaining status ends here, with the last message as the reason.
        outcome.result = "failed: " + LastLine(problems.str());
    }
    return outcome;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

bool LoadFleet(const std::string& file, const Line& defaults, std::vector<FleetDisplay>& displays,
               std::string& why) {
    Json json;
    if (!ReadJsonFile(file, "a fleet file", json, why)) return false;
    const auto list = json.is_object() ? json.find("displays") : json.end();
    // Evaluated left to right, so `list` is dereferenced only once it is known to exist. The last
    // test refuses any further key beside "displays".
    if (list == json.end() || !list->is_array() || list->empty() || list->size() > kMostDisplays ||
        json.size() != 1) {
        why = file + ": a fleet file is {\"displays\": [...]} with 1 .. " +
              std::to_string(kMostDisplays) + " displays";
        return false;
    }
    // Cleared only once the outer shape is right. When a later entry is refused, the vector keeps
    // the entries before it, so callers use it only after true.
    displays.clear();
    std::map<std::string, std::string> names;  // each name in lower case, and as written
    for (std::size_t i = 0; i < list->size(); ++i) {
        FleetDisplay display;
        const std::string problem = ReadDisplay((*list)[i], i, defaults, display);
        if (!problem.empty()) {
            why = file + ": " + problem;
            return false;
        }
        std::string lower = display.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // emplace leaves an existing entry alone, so at->second is the earlier spelling. "Hall"
        // after "hall" finds the key "hall" and is refused as differing only in case.
        if (const auto [at, added] = names.emplace(lower, display.name); !added) {
            why = at->second == display.name
                      ? file + ": the name \"" + display.name + "\" is given twice"
                      : file + ": the names \"" + at->second + "\" and \"" + display.name +
                            "\" differ only in case: on Windows they are one file";
            return false;
        }
        displays.push_back(display);
    }
    return true;
}

std::vector<std::vector<std::size_t>> GroupByLine(const std::vector<FleetDisplay>& displays) {
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> groupOf;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const std::string line = platform::LineOf(displays[i].line.port);
        // groups.size() is the index a new group is about to get; for a line already seen, emplace
        // keeps the old index. Displays on lines A, B, A give the groups {0, 2} and {1}.
        const auto [at, added] = groupOf.emplace(line, groups.size());
        if (added) groups.emplace_back();
        groups[at->second].push_back(i);
    }
    return groups;
}

// The parser writes into `options` later, when the command line is parsed, so `options` must still
// exist then. The two stored subcommand pointers let the caller ask which one was given.
CLI::App* AddFleetCommands(CLI::App& app, FleetOptions& options) {
    CLI::App* fleet = app.add_subcommand(
        "fleet",
        "Many displays at once, listed in a fleet file (name, port, address); displays "
        "on one line one after another, the lines at the same time");
    fleet->require_subcommand(1);
    options.backup = fleet->add_subcommand("backup", "Backs every display up to DIR/NAME.json");
    options.diff = fleet->add_subcommand("diff",
                                         "Compares every display with DIR/NAME.json (exit 3 when "
                                         "any differs)");
    // Both subcommands share the same fields, which works because exactly one of them is accepted
    // per command line.
    for (CLI::App* command : {options.backup, options.diff}) {
        command->add_option("FLEET", options.file, "the fleet file (JSON)")->required();
        command->add_option("DIR", options.dir, "the folder of the backups")->required();
        command
            ->add_option("--jobs", options.jobs,
                         "lines worked on at once (default " + std::to_string(kDefaultJobs) +
                             ", at most " + std::to_string(kMostJobs) + ")")
            ->check(CLI::Range(1, kMostJobs));
    }
    return fleet;
}

int RunFleet(FleetCommand command, const FleetOptions& options, const Line& defaults,
             std::ostream& out, std::ostream& err) {
    const char* name = command == FleetCommand::Backup ? "fleet backup" : "fleet diff";
    if (defaults.trace) {
        err << "ht527x-cli " << name << ": --trace follows one line; trace a display alone\n";
        return kBadInput;
    }
    std::vector<FleetDisplay> displays;
    std::string why;
    if (!LoadFleet(options.file, defaults, displays, why)) {
        err << "ht527x-cli " << name << ": " << why << "\n";
        return kBadInput;
    }
    std::error_code error;
    // Makes only the last folder of the path, and one that exists already is no error. A failure
    // is not examined here, as the test below reports it. A diff creates nothing.
    if (command == FleetCommand::Backup) std::filesystem::create_directory(options.dir, error);
    if (!std::filesystem::is_directory(options.dir, error)) {
        err << "ht527x-cli " << name << ": " << options.dir << " is no folder\n";
        return kBadInput;
    }

    // Sized before the threads start and not resized while they run: each thread writes only the
    // elements of its own group, so the slots need no lock.
    std::vector<Done> outcomes(displays.size());
    std::mutex said;
    const auto runLine = [&](const std::vector<std::size_t>& group) {
        for (std::size_t i : group) {
            Done& outcome = outcomes[i];
            // Goes on through the group instead of leaving the loop, so that every display not
            // reached still gets a row and a status.
            if (StopSignal()) {
                outcome = {
                    std::string("not started: stopped by ") + StopName(), StopStatus(), 0, {}};
                continue;
            }
            outcome = RunOne(command, displays[i], options.dir);
            // Locked only after the run, so lines do not wait for each other while they talk to
            // displays; the lock keeps progress lines whole.
            const std::lock_guard lock(said);
            err << name << ": " << displays[i].name << ": " << outcome.result << " ("
                << Seconds(outcome.seconds) << ")" << std::endl;
        }
    };
    {
        // At most `jobs` lines at once: each worker takes the next line not yet taken.
        const std::vector<std::vector<std::size_t>> groups = GroupByLine(displays);
        // The atomic increment hands each group to exactly one worker, so displays on one line
        // never run at the same time. Each worker also draws one index past the end before it
        // stops: 3 groups and 2 workers leave the counter at 5.
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t g; (g = next++) < groups.size();) runLine(groups[g]);
        };
        // Declared last in this block so that it is destroyed first: the destructors join every
        // thread while `groups`, `next` and `work` still exist, and the results are read only
        // after that.
        std::vector<std::jthread> workers;
        // No more threads than lines: 3 lines with 8 jobs start 3. The lower bound of 1 keeps a
        // job count of 0 from starting none and leaving every row empty.
        const std::size_t count =
            std::min(groups.size(), static_cast<std::size_t>(std::max(options.jobs, 1)));
        for (std::size_t i = 0; i < count; ++i) workers.emplace_back(work);
    }

    // The starting widths are the lengths of the headings, so the subtractions in `row`, which are
    // unsigned, cannot go below zero for headings or values.
    std::size_t nameWidth = 4, lineWidth = 4, resultWidth = 6;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        nameWidth = std::max(nameWidth, displays[i].name.size());
        lineWidth = std::max(lineWidth, displays[i].line.port.Label().size());
        resultWidth = std::max(resultWidth, outcomes[i].result.size());
    }
    const auto row = [&](const std::string& a, const std::string& b, const std::string& c,
                         const std::string& d) {
        // Two spaces separate the columns: with a name width of 10, "hall" is followed by 8
        // spaces.
        out << a << std::string(nameWidth - a.size() + 2, ' ') << b
            << std::string(lineWidth - b.size() + 2, ' ') << c
            << std::string(resultWidth - c.size() + 2, ' ') << d << "\n";
    };
    row("name", "line", "result", "time");
    bool failed = false, differs = false;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        row(displays[i].name, displays[i].line.port.Label(), outcomes[i].result,
            Seconds(outcomes[i].seconds));
        // Any status other than these two counts as a failure.
        failed = failed || (outcomes[i].status != kOk && outcomes[i].status != kDifferences);
        differs = differs || outcomes[i].status == kDifferences;
    }
    for (std::size_t i = 0; i < displays.size(); ++i)
        for (const std::string& difference : outcomes[i].differences)
            out << displays[i].name << ": " << difference << "\n";
    // A stop outranks a failure, and a failure outranks differences: one display failed and two
    // differing give 1, not 3.
    if (StopSignal()) return StopStatus();
    if (failed) return kCommunicationFailure;
    return differs ? kDifferences : kOk;
}

int ScanAll(const Line& given, bool waitGiven, std::ostream& out, std::ostream& err) {
    Line line = given;
    // As a scan: a display starts answering within a few milliseconds.
    if (!waitGiven) line.turnaroundMs = 30;
    // The port is opened once, and the same master serves every address.
    const std::unique_ptr<modbus::Master> master = OpenLine(line, err);
    if (!master) return kCommunicationFailure;
    err << "scan: every address on " << device::FramingName(line.framing) << " " << line.baud
        << "\n";
    int found = 0;
    for (int address = static_cast<int>(device::kMinDeviceAddress);
         address <= static_cast<int>(device::kMaxDeviceAddress); ++address) {
        // A stop returns its own status even when displays were found; those are already listed.
        if (StopSignal()) {
            err << "scan: stopped by " << StopName() << "\n";
            return StopStatus();
        }
        // Both must change together: the master's address directs the requests, while the one in
        // `line` is what Describe prints.
        line.address = address;
        master->SetAddress(address);
        std::vector<std::uint32_t> values;
        // The serial block serves as the probe. The values read are not used, only whether the
        // display replied.
        const modbus::Outcome probe = master->ReadBlock(
            device::blocks::kDeviceSerial.start, device::blocks::kDeviceSerial.count, values);
        if (!Answered(probe)) continue;
        // A display answers a read of a block it has again; a stray frame does not.
        if (!master->ReadBlock(device::blocks::kClock.start, device::blocks::kClock.count, values))
            continue;
        out << "found: " << Describe(line) << "\n";
        ++found;
    }
    err << "scan: " << found << " display" << (found == 1 ? "" : "s") << " answered\n";
    return found > 0 ? kOk : kCommunicationFailure;
}

}  // namespace cli
