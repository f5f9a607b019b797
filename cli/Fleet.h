// Many displays at once: a fleet file lists them, each with a name, a port (any form the
// companion takes: COM1 .. COM8, a device path, tcp://HOST:PORT, mbtcp://HOST:PORT) and an
// address, and optionally its framing and speed:
//
//   {"displays": [
//     {"name": "hall-north", "port": "tcp://10.1.2.30:4001", "address": 1},
//     {"name": "hall-south", "port": "COM3", "address": 2, "framing": "8e1", "speed": 19200}
//   ]}
//
// Displays on one line (the same device once the COM mapping is resolved, or the same gateway
// host and port) are taken one after another; different lines run at the same time, at most
// --jobs of them. The backup of each display is DIR/NAME.json; two names that differ only in
// case are refused, as they would be one file on Windows.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Transfer.h"

namespace CLI {
class App;
}

namespace cli {

struct FleetDisplay {
    std::string name;  // also its file's name in DIR: letters, digits, '-', '_', '.'
    Line line;
};

// Reads a fleet file; framing, speed, the wait and the retries not given for a display are
// those of `defaults`. False with the reason (naming the file and the display) in `why`.
bool LoadFleet(const std::string& file, const Line& defaults, std::vector<FleetDisplay>& displays,
               std::string& why);

// The displays grouped by the line they are on, each group in the file's order, the groups in
// the order their first display comes.
std::vector<std::vector<std::size_t>> GroupByLine(const std::vector<FleetDisplay>& displays);

// How many lines a fleet command works on at once unless --jobs says otherwise, and at most.
inline constexpr int kDefaultJobs = 8;
inline constexpr int kMostJobs = 64;

// `fleet backup FLEET DIR` and `fleet diff FLEET DIR` on the command line.
struct FleetOptions {
    std::string file;
    std::string dir;
    CLI::App* backup = nullptr;
    CLI::App* diff = nullptr;
    bool all = false;  // scan --all
    int jobs = kDefaultJobs;  // lines at most at once
};
CLI::App* AddFleetCommands(CLI::App& app, FleetOptions& options);

enum class FleetCommand { Backup, Diff };
// Backs up, or compares with DIR, every display of the fleet: one progress line on err per
// display as it finishes, then a table (name, line, result, time) on out, and for diff the
// differences. An exit status of ExitStatus.h: 1 when any display failed (every one that worked
// is still written), 3 (diff) when any differs, 128 + signal when stopped.
int RunFleet(FleetCommand command, const FleetOptions& options, const Line& defaults,
             std::ostream& out, std::ostream& err);

// scan --all: every address 1 .. 247 on the line's framing and speed; each display that
// answers (confirmed by reading its clock) is listed. 0 when any answered.
int ScanAll(const Line& line, bool waitGiven, std::ostream& out, std::ostream& err);

}  // namespace cli
