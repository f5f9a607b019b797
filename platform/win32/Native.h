// What the Win32 realisation shares between its parts and with the test driver: the windows of
// forms and controls, the message dispatch every loop uses, the program's icon and the wait
// cursor.
#pragma once

#include <windows.h>

#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "platform/win32/Controls.h"
#include "platform/win32/FormPeer.h"

namespace platform::win32 {

// Hands msg to the form it is for (Tab, Escape, Enter and the arrows as a dialog takes them),
// else to its window.
void Dispatch(MSG& msg);
// The program's icon, large or small; nullptr before the toolkit has it.
HICON ProgramIcon(bool small);
// Start-up measurement: prints "startup_ms=<ms>" (from the launch of the process, or from the
// launch a launcher noted) and "peak_rss_kb=<kB>" (the peak working set) on standard output.
void PrintStartup();
// Whether the wait cursor is up (a wait for a reply is going on).
bool WaitCursorShown();

}  // namespace platform::win32
