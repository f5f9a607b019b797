// The in-process line: a serial port backend that connects the link straight to a simulated
// display, with time from the replaceable clock. Under a virtual clock a 500 ms wait costs no
// real time and afterwards exactly the bytes the line timing says are waiting.
//
// Timing: a request reaches the display the moment it is written (on a real line the link's
// WaitTransmitted spends the request's own line time, before its wait begins, so the reply's
// arrival measured from the end of SendFrame is as on a real line). The display's port
// (DisplayPort) ends it after the line's silence and answers after the turnaround at the
// display's speed; writes that follow each other closer than that silence are one frame to
// the display, and what comes while it is sending is lost, as on a real two-wire line.
//
// Purge(input) drops the bytes that have arrived; bytes still on the line (a late reply, the
// rest of a reply the master stopped waiting for) are not in any queue yet and arrive later,
// as they would from a real device, so they show up in front of the next reply. Closing the
// port drops everything, arrived or not.
#pragma once

#include "sim/Display.h"

namespace sim {

// Registers the backend "sim": a port mapped to `sim` (HT527X_COM1=sim), or `sim` named
// directly, opens a line to `display`, which must outlive the installation.
void InstallInProcessLine(Display& display);
// Unregisters it; ports still open on it fail every call from then on, like a pulled adapter.
void RemoveInProcessLine();

// The master side of a line as the display judges it from the port's settings.
MasterLine MasterLineOf(const platform::SerialSettings& settings);

}  // namespace sim
