/*
 * Holds the process-wide stop request and opens, aims and retries on the master that talks to a
 * display. A signal handler stores its number here; the check that OpenLine installs polls it
 * through StopSignal, so a blocked wait ends without the handler touching the port. OpenLine comes
 * first, MoveTo then re-aims the same master, and Tried wraps single exchanges on it.
 */
#include "cli/Transfer.h"

#include <algorithm>
#include <atomic>
#include <ostream>

#include "device/UartEncoding.h"
#include "platform/Process.h"

namespace cli {

namespace {

std::atomic<int> g_signal{0};
// A count and not a flag, so that deferrals can nest: the stop shows again when the last one ends.
std::atomic<int> g_deferred{0};

}  // namespace

void RequestStop(int signal) {
    g_signal.store(signal);
}

void ClearStop() {
    g_signal.store(0);
}

int StopSignal() {
    // The request is hidden, not dropped: a signal stored during a deferral is reported once the
    // count is back at 0.
    return g_deferred.load() > 0 ? 0 : g_signal.load();
}

int StopStatus() {
    return 128 + g_signal.load();
}

const char* StopName() {
    return platform::StopRequestName(g_signal.load());
}

StopDeferred::StopDeferred() {
    ++g_deferred;
}

StopDeferred::~StopDeferred() {
    --g_deferred;
}

std::string OptionsFor(const Line& line) {
    return "ht527x-cli --port " + line.port.written + " --framing " +
           device::FramingName(line.framing) + " --speed " + std::to_string(line.baud) +
           " --address " + std::to_string(line.address);
}

modbus::Outcome Tried(const Line& line, const std::function<modbus::Outcome()>& exchange) {
    modbus::Outcome outcome;
    // With retries 2 the attempts are 0, 1 and 2. A negative count is taken as 0, so the exchange
    // runs at least once.
    for (int attempt = 0; attempt <= std::max(line.retries, 0); ++attempt) {
        outcome = exchange();
        if (outcome.result != modbus::Result::NoAnswer &&
            outcome.result != modbus::Result::BadReply)
            break;
    }
    return outcome;
}

bool Answered(const modbus::Outcome& outcome) {
    if (outcome) return true;
    return outcome.result == modbus::Result::Exception && outcome.exceptionCode != 10 &&
           outcome.exceptionCode != 11;
}

std::string Describe(const Line& line) {
    return std::string(device::FramingName(line.framing)) + " " + std::to_string(line.baud) +
           ", address " + std::to_string(line.address);
}

std::unique_ptr<modbus::Master> OpenLine(const Line& line, std::ostream& err) {
    platform::PortCheck why;
    std::unique_ptr<platform::Transport> transport = platform::OpenPort(line.port, why);
    if (!transport) {
        err << "ht527x-cli: cannot open " << line.port.Label() << ": "
            << platform::DescribePortCheck(why) << "\n";
        return nullptr;
    }
    // The master owns the transport from here on, so returning nullptr below also closes the port.
    auto master = std::make_unique<modbus::Master>(
        std::move(transport), line.address,
        modbus::Timing{line.framing, line.baud, line.turnaroundMs});
    // A serial server that sets another line than the one asked for would leave the display
    // unreachable, or reached at the wrong speed: the command stops here, naming it.
    if (const std::string refused = master->LineRefused(); !refused.empty()) {
        err << "ht527x-cli: cannot set the line of " << line.port.Label() << ": " << refused << "\n";
        return nullptr;
    }
    master->SetStopCheck([] { return StopSignal() != 0; });
    master->SetTrace(line.trace);
    return master;
}

bool MoveTo(modbus::Master& master, const Line& line) {
    master.SetAddress(line.address);
    master.SetTurnaroundMs(line.turnaroundMs);
    return master.Configure(line.framing, line.baud);
}

}  // namespace cli
