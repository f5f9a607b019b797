// ht527x-cli: back a display's configuration up to a file, compare it and restore it, read
// and write single blocks, and find a display whose line settings are lost. Same link, port
// mapping and register map as the tool, without windows.
#pragma once

#include <iosfwd>

#include "cli/ExitStatus.h"

namespace cli {

// Runs one command line (argv[0] is the program name) and returns its exit status.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Asks a running scan to stop at the next probe (Ctrl-C).
void RequestStop();

}  // namespace cli
