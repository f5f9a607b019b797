// Program entry: the toolkit, the windows, the message loop.
#pragma once

#include <string>

#include "platform/ui/Toolkit.h"

namespace app {

inline constexpr const char* kApplicationTitle = "HT-52-7x";

// The program's desktop entry (ht527x.desktop): it and the window class name the program,
// while each window's title is its caption alone.
inline constexpr const char* kDesktopEntry = "ht527x";

// What the program tells its toolkit of itself: the title of the standard exception box, the
// desktop entry, and the icon every window carries (the picture the desktop entry installs).
ui::ApplicationInfo Application();

// Answers --help, --version, --list-ports or a wrong argument without any window and returns
// its exit status. Else starts the toolkit and runs the program until the main window closes;
// an exception escaping start-up or the loop is shown in the standard exception box, and the
// result is 0.
//
// With HT527X_EXIT_WHEN_SHOWN=1 in the environment (start-up measurement) it prints the time
// from process start to the main window's first paint and its peak memory, then quits. With
// HT527X_READ_AND_EXIT=START:COUNT it reads that block once when the main window is up,
// prints "read START xCOUNT: <outcome> <values>" and quits (a check for scripts).
int RunProgram(int& argc, char** argv);

// Traces every frame the windows exchange to the file at path, appending (--trace FILE or
// HT527X_TRACE); an empty path traces nothing. A file that cannot be written is said once on
// standard error and the windows go on as they do without a trace.
void TraceLink(const std::string& path);

}  // namespace app
