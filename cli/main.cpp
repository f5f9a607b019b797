#include <csignal>
#include <iostream>

#include "cli/Cli.h"

namespace {
void OnInterrupt(int) {
    cli::RequestStop();
}
}  // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return cli::Run(argc, argv, std::cout, std::cerr);
}
