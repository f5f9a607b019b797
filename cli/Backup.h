// A display's whole configuration in a JSON file: backed up, compared, restored.
#pragma once

#include <iosfwd>
#include <string>

#include "cli/Transfer.h"

namespace cli {

struct BackupOptions {
    std::string file;
    bool withCalibration = false;
    bool withSerial = false;
    bool dryRun = false;
};

// Each returns an exit status of Cli.h.
int Backup(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err);
int Diff(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err);
int Restore(const Line& line, const BackupOptions& options, std::ostream& out, std::ostream& err);

}  // namespace cli
