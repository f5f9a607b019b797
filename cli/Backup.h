// A display's whole configuration in a JSON file: backed up, compared, restored.
#pragma once

#include <iosfwd>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Transfer.h"

namespace cli {

struct BackupOptions {
    std::string file;
    bool withCalibration = false;
    bool withSerial = false;
    bool dryRun = false;
};

// Moves the display at `line` to its own line in `values` (address, framing code, speed
// code): reads what it holds (nothing is sent when that is `values`), writes them and looks for
// the display on the new line, then on the old one, whatever came back from the write. True
// when it answers on the new line, which is then in `now`; else it says on err where the
// display is, with the options to reach it. A stop waits until this is done.
// Through a network gateway, whose serial side does not follow the display, a change of the
// display's framing or speed is refused before anything is written (`refused` set, the reason
// on err); a change of its address alone is made and followed. Where nothing was written (that
// refusal, a display whose own line could not be read first, a write that never left the PC)
// `unwritten` gets the reason.
bool MoveDisplayLine(modbus::Master& master, const Line& line, const std::vector<std::uint32_t>& values,
                     Line& now, std::ostream& out, std::ostream& err, bool* refused = nullptr,
                     std::string* unwritten = nullptr);

// Each returns an exit status of Cli.h.
int Backup(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err);
int Diff(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err);
int Restore(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err);

}  // namespace cli
