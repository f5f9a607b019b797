#include <iostream>

#include "cli/Cli.h"
#include "platform/Process.h"

namespace {
void OnStop(int stop) {
    cli::RequestStop(stop);
}
}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C, a kill and a dropped session (on Windows: Ctrl-C, a closed console, log-off)
    // end a wait at once; the command then closes its port (releasing its lock), says what it
    // left and exits with 128 + the signal's number.
    platform::InstallStopHandler(OnStop);
    return cli::Run(argc, argv, std::cout, std::cerr);
}
