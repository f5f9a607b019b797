// The toolkit that draws the windows: it builds every form from its description, runs the
// message loop, and puts its own message box (platform/Dialogs.h) and wait cursor
// (platform/Clock.h) in place. One folder of platform/ realises it for one toolkit (qt/ with Qt
// 6 Widgets); a program links exactly one, and nothing above platform/ knows which.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/ui/Form.h"

namespace ui {

class Toolkit {
  public:
    virtual ~Toolkit() = default;

    // Builds the native controls of design, hidden, and returns the form's peer, which tells
    // events of every show and close.
    virtual std::unique_ptr<FormPeer> BuildForm(const FormDesign& design, FormEvents& events) = 0;

    // Shows main and runs the message loop until main is closed, whatever other window is
    // still open.
    virtual void Run(Form& main) = 0;
    // Runs action from the message loop once the events already queued are handled (inside a
    // modal loop too), guarded. May be called from any thread.
    virtual void Post(std::function<void()> action) = 0;
    // Handles the events already queued, zero-interval timers included, and returns.
    virtual void ProcessEvents() = 0;
    // Ends the loop Run is in.
    virtual void Quit() = 0;

    // Writes a picture of form, as it is drawn when shown, into a PNG file; false when the file
    // cannot be written.
    virtual bool SavePicture(Form& form, const std::string& path) = 0;
    // Start-up measurement: once form is first drawn, prints "startup_ms=<ms>" (from the
    // launch of the process) and "peak_rss_kb=<kB>" on standard output and ends the loop.
    virtual void ReportFirstPaint(Form& form) = 0;
};

// The toolkit every Form is built with. CurrentToolkit throws std::logic_error when none is set.
Toolkit& CurrentToolkit();
void SetToolkit(Toolkit* toolkit);
// Posts action to the current toolkit's loop from any thread (Toolkit::Post); false, and
// nothing done, when no toolkit is set (the program is ending).
bool PostFromAnyThread(std::function<void()> action);

// What the program tells its toolkit about itself.
struct ApplicationInfo {
    std::string title;                    // caption of the standard exception box
    std::string desktopEntry;             // the desktop entry that names the program ("ht527x")
    std::span<const unsigned char> icon;  // every window's icon, a PNG picture
    // When no window system can be reached, the toolkit writes one line on standard error,
    // "<desktopEntry>: <what is wrong>; <withoutWindows>", and ends the process with status 1.
    std::string withoutWindows;
};

// Defined once by the realisation a program links: starts its toolkit on the command line (the
// toolkit takes its own options out of argc and argv), makes it the current one, and puts its
// message box and wait cursor in place; the returned object undoes all that when destroyed.
// Without a window system to draw on it does not return (ApplicationInfo::withoutWindows).
std::unique_ptr<Toolkit> StartToolkit(int& argc, char** argv, const ApplicationInfo& info);

// Defined by the realisation a program links: a line for --help on the toolkit's own options,
// which it takes out of the command line itself; empty where it has none.
std::string ToolkitOptionsHelp();

// For a realisation: says why no window system can be reached, in the one line
// ApplicationInfo::withoutWindows describes, and ends the process with status 1.
[[noreturn]] void NoWindowSystem(const ApplicationInfo& info, const std::string& why);
// For a start-up measurement: the milliseconds since the launch a launcher noted in
// HT527X_LAUNCH_NS (nanoseconds since the epoch); nullopt when it noted none.
std::optional<double> MillisecondsSinceNotedLaunch();

}  // namespace ui
