// Program entry: the application object, its title, the windows, the message loop.
#pragma once

namespace app {

inline constexpr const char* kApplicationTitle = "HT-52-7x";

// Runs the program until the main window closes. An exception escaping start-up or the loop
// is shown in the standard exception box. Returns 0.
//
// With HT527X_EXIT_WHEN_SHOWN=1 in the environment (start-up measurement) it prints the time
// from process start to the main window's first paint and its peak memory, then quits. With
// HT527X_READ_AND_EXIT=START:COUNT it reads that block once when the main window is up,
// prints "read START xCOUNT: <outcome> <values>" and quits (a check for scripts).
int RunProgram(int& argc, char** argv);

}  // namespace app
