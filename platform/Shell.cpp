/*
 * Starts the desktop's opener through one process-wide starter that can be swapped at run time.
 */
#include "platform/Shell.h"

#include "platform/Process.h"

namespace platform {

namespace {

ProcessStarter& Starter() {
    static ProcessStarter starter = StartDetached;
    return starter;
}

}  // namespace

void OpenWebAddress(const std::string& address) {
    // A copy, so a starter that replaces itself while running is not destroyed under its own call.
    ProcessStarter starter = Starter();
    starter(kWebOpener, {address});
}

ProcessStarter SetProcessStarter(ProcessStarter starter) {
    ProcessStarter previous = Starter();
    Starter() = starter ? std::move(starter) : ProcessStarter(StartDetached);
    return previous;
}

}  // namespace platform
