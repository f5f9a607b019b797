// Hands a web address to the desktop's browser. The address goes to the desktop opener as one
// argument of its own, never through a shell, so no character in it can start anything else.
// The opener is started and left to itself: nobody waits for it or looks at its result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace platform {

// Starts program with args, without waiting; failures are ignored.
using ProcessStarter =
    std::function<void(const std::string& program, const std::vector<std::string>& args)>;

// The program that opens an address in the operator's browser.
#ifdef _WIN32
inline constexpr const char* kWebOpener = "explorer";
#else
inline constexpr const char* kWebOpener = "xdg-open";
#endif

void OpenWebAddress(const std::string& address);

// Replaces the starter (an empty function restores the real one); returns the previous one.
// Tests put in a starter that records each start.
ProcessStarter SetProcessStarter(ProcessStarter starter);

// The real starter is platform::StartDetached (platform/Process.h): the program looked up in
// PATH and run detached (on POSIX a double fork, so no child is left to reap), its output left
// as it is.

}  // namespace platform
