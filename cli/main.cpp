#include <csignal>
#include <iostream>

#include "cli/Cli.h"

namespace {
void OnSignal(int signal) {
    cli::RequestStop(signal);
}
}  // namespace

int main(int argc, char** argv) {
    // Ctrl-C, a kill and a dropped session end a wait at once; the command then closes its
    // port (releasing its lock), says what it left and exits with 128 + the signal.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A session that is gone takes its terminal with it: writing there must not kill us.
    signal(SIGPIPE, SIG_IGN);
    return cli::Run(argc, argv, std::cout, std::cerr);
}
