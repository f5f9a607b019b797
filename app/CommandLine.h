// The program's command line: what it can answer before any window exists, so that --help,
// --version and --list-ports work without a display server.
#pragma once

#include <optional>
#include <ostream>
#include <string>

namespace app {

// Handles --help, --version, --list-ports and every wrong argument, writing to out and err.
// Returns the exit status when the command line is handled so; nullopt when the windows are
// to start. The toolkit's own options (Qt's -platform, -style, ...) are left to it.
// When the windows are to start, tracePath (if given) gets the file every frame is to be traced
// to: --trace FILE, else HT527X_TRACE; empty for none.
std::optional<int> RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err,
                                  std::string* tracePath = nullptr);

// COM1..COM8 with the device each maps to and its state now, then the serial adapters under
// devRoot (serial/by-id/*, ttyUSB*, ttyACM*), each with the HT527X_COMn= line that maps a
// port to it.
std::string ListPorts(const std::string& devRoot = "/dev");

}  // namespace app
