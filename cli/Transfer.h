// The companion's line to a display: the port as the operator named it, the display's framing,
// speed and address, and the master that exchanges blocks on it. Nothing here touches the
// tool's process-wide link, image or environment: each command owns its master, and the port
// closes when the master goes.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "link/Master.h"
#include "platform/Ports.h"

namespace cli {

struct Line {
    platform::PortName port = platform::ComPort(0);
    int framing = 1;  // 0 8n1, 1 8n2, 2 8e1, 3 8o1
    std::uint32_t baud = 9600;
    int address = 1;
    // Time allowed for the display to start answering, beyond the reply's own line time.
    std::uint32_t turnaroundMs = 250;
    // Further tries of an exchange of backup, diff and restore after a missing, broken or
    // noisy reply (a block write is idempotent).
    int retries = 2;
    // Where every frame exchanged on the line is traced (--trace); none when null.
    std::shared_ptr<modbus::TraceSink> trace;
};

// A stop asked for by a signal (SIGINT, SIGTERM, SIGHUP): every wait of a master opened here
// ends at once, and a command stops between blocks. RequestStop is async-signal-safe.
void RequestStop(int signal);
void ClearStop();
// The signal that asked for a stop; 0 when none did, or while a StopDeferred is alive.
int StopSignal();
// The exit status of a command stopped by that signal: 128 + its number (130, 143, 129).
int StopStatus();
// "SIGINT", "SIGTERM", "SIGHUP"
const char* StopName();
// While alive, a stop waits: the change of the display's own line is finished (its search
// for the display is bounded by its waits) so that the operator learns where the display is.
class StopDeferred {
  public:
    StopDeferred();
    ~StopDeferred();
    StopDeferred(const StopDeferred&) = delete;
    StopDeferred& operator=(const StopDeferred&) = delete;
};

// "8n2 9600, address 1"
std::string Describe(const Line& line);
// The options that reach the display on that line:
// "ht527x-cli --port COM1 --framing 8n2 --speed 9600 --address 1"
std::string OptionsFor(const Line& line);
// Tries an exchange up to 1 + line.retries times while its reply is missing or broken; an
// answer, an exception, a stop or a closed port ends the tries.
modbus::Outcome Tried(const Line& line, const std::function<modbus::Outcome()>& exchange);

// Whether a display answered the exchange: a reply, or an exception of its own. A gateway's
// exceptions 10 (no path to the unit) and 11 (the unit did not answer) say that none did.
bool Answered(const modbus::Outcome& outcome);

// A master on the line's port, set to its framing, speed and address, whose waits end at a
// stop; nullptr when the port cannot be opened, and then err has a line naming the port and
// the reason ("ht527x-cli: cannot open COM1 (/dev/ttyS0): no such device").
std::unique_ptr<modbus::Master> OpenLine(const Line& line, std::ostream& err);
// Moves an open master to the line (another framing, speed or address on the same port).
bool MoveTo(modbus::Master& master, const Line& line);

}  // namespace cli
