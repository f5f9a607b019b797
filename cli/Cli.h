// ht527x-cli: back a display's configuration up to a file, compare it and restore it, read
// and write single blocks, and find a display whose line settings are lost. Same link, port
// mapping and register map as the tool, without windows.
#pragma once

#include <iosfwd>

#include "cli/ExitStatus.h"

namespace cli {

// Runs one command line (argv[0] is the program name) and returns its exit status.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Asks a running command to stop (SIGINT, SIGTERM, SIGHUP): every wait ends at once, a
// restore stops between blocks and says what it left; the command's status is 128 + signal.
// Async-signal-safe.
void RequestStop(int signal);

}  // namespace cli
