// Start-up measurement: the time from the launch of a process to the first paint of its
// window, and the process's peak memory by then. The program and the bare window it is
// measured against report the same way, so the two figures compare.
#pragma once

class QWidget;

namespace platform::qt {

// Milliseconds since this process was launched: from HT527X_LAUNCH_NS (wall clock in
// nanoseconds, taken by the measuring script just before the start) when it is set, else
// from the kernel's start time of the process.
double MillisecondsSinceLaunch();
// The peak resident memory of this process so far (VmHWM), in kB; 0 when it is unknown.
long PeakMemoryKb();

// Once window has painted for the first time, prints "startup_ms=<ms>" and
// "peak_rss_kb=<kB>" on standard output and ends the message loop.
void ReportFirstPaint(QWidget* window);

}  // namespace platform::qt
