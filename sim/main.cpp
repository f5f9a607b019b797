// ht527x-sim: a simulated RQ5/TS9 display on a pseudo-terminal, for demos and for trying the
// tool without a display on the desk.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "platform/Version.h"
#include "sim/PtyHost.h"
#include "sim/TcpHost.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

const char* const kHelp = R"(Usage: ht527x-sim [options]

Runs a simulated RQ5/TS9 display (a Modbus RTU slave) on a pseudo-terminal. It prints the
device to use and keeps a symlink to it; point the tool at either, e.g.
  HT527X_COM1=$XDG_RUNTIME_DIR/ht527x-sim ht527x
Every frame is logged in hex with its reading and values. Ctrl-C ends it and removes the
symlink. A second ht527x-sim refuses a link path that a running one serves.

The display answers only a master whose framing and speed (as set on the terminal) match its
own, and replies after the turnaround plus the time its reply takes on the line. A request
ends after 3.5 character times of silence at the display's speed and framing (1.75 ms above
19200 bit/s), so bytes that come at the line's pace, as through a converter, make one
request. The line is two-wire: bytes that come while the display is sending are lost (the log
says so); a request that comes before it starts sending is answered after. Its receive buffer
holds 300 bytes: a request longer than that loses the rest. A write to address 0 (broadcast)
is carried out and, as Modbus requires, not answered.

Registers: functions 3 (read) and 16 (write) on 4000..4039 and 4300..4359, which are 16-bit,
and on 7500..7699, which are 32-bit: there a quantity of N means N four-byte values (a read
of 7500 x2 answers 8 data bytes), whatever a general Modbus master expects.

Display:
  --address N          Modbus address 1..247 (default 1)
  --framing F          8n1, 8n2, 8e1 or 8o1 (default 8n2)
  --speed BAUD         2400 4800 9600 14400 19200 28800 38400 57600 76800 115200
                       (default 9600)
  --turnaround MS      time from the end of a request to the reply (default 5)
  --raise-status A[,B] raise status flags: bits A in register 4029, B in 4030 (hex or
                       decimal, e.g. 0x8000,0x0201); the tool clears them by writing zeros
  --frozen             measured values 7500..7609 stand still

Faults (each --fault starts a fault; the options after it narrow it down):
  --fault KIND         no-answer   never answer
                       bad-crc     answer with a wrong CRC
                       exception   answer with an exception (a write is not carried out)
                       truncated   the reply loses its last bytes
                       late        the reply starts late
                       stray       noise bytes before the reply
                       echo        the request comes back before the reply
                       other-address   the reply names another address
                       other-function  the reply names another function
                       other-length    a read's reply holds one register more
  --block START[:N]    only requests touching registers START..START+N-1 (N default 1)
  --from N             only from the N-th request on (1 = every request)
  --every N            of those, only every N-th (2: every other one, as a line that
                       loses half its frames)
  --code C             exception code for 'exception' (default 4)
  --cut N              bytes 'truncated' drops (default 2: the CRC)
  --late MS            delay 'late' adds (default 1500)

Network (instead of a pseudo-terminal):
  --listen WHERE       serve as an Ethernet gateway to the display's line would:
                       tcp://ADDRESS:PORT    the RTU frames carried unchanged
                       mbtcp://ADDRESS:PORT  Modbus TCP (MBAP header, no CRC)
                       'tcp' alone is tcp://127.0.0.1:5020, 'mbtcp' mbtcp://127.0.0.1:5502;
                       the loopback unless another address is given. One client at a
                       time; the gateway's serial side stays on the display's line

Pseudo-terminal:
  --link PATH          where to put the symlink (default $XDG_RUNTIME_DIR/ht527x-sim, or
                       ht527x-sim-USER in $TMPDIR or /tmp without a runtime folder of
                       your own); PATH.lock beside it marks it as served
  --no-link            make no symlink
  --tap PATH           a second pty, linked at PATH, carrying a copy of every byte on the
                       display's line in both directions, as a second adapter on the pair
                       hands it over: in the order they were on the line, each frame taking
                       its line time and handed over when its last byte is in (a request's
                       copy takes its line time, so the copy lags); for
                       ht527x-cli monitor --port PATH. What a listener sends there goes
                       nowhere and is logged
  --quiet              log nothing but the device path
  --help               this text
  --version            the version
)";

bool ParseNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

bool ParseFault(const std::string& name, sim::Fault& fault) {
    for (sim::Fault f :
         {sim::Fault::NoAnswer, sim::Fault::BadCrc, sim::Fault::Exception, sim::Fault::Truncated,
          sim::Fault::Late, sim::Fault::StrayBytes, sim::Fault::Echo, sim::Fault::OtherAddress,
          sim::Fault::OtherFunction, sim::Fault::OtherLength}) {
        if (name == sim::FaultName(f)) {
            fault = f;
            return true;
        }
    }
    return false;
}

// Options without a value, and options that take one.
const std::set<std::string> kFlags = {"--help",    "-h",      "--version",
                                      "--no-link", "--quiet", "--frozen"};
const std::set<std::string> kValued = {"--link",       "--tap",          "--address", "--framing",
                                       "--speed",      "--turnaround",   "--raise-status",
                                       "--fault",      "--block",        "--from",    "--code",
                                       "--cut",        "--late",         "--every",   "--listen"};

int Usage(const std::string& problem) {
    std::cerr << "ht527x-sim: " << problem << "\nTry 'ht527x-sim --help'.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int address = 1, framing = 1, speed = 2;
    long turnaroundMs = 5;
    std::string linkPath = sim::PtyHost::DefaultLinkPath();
    std::string tapPath;
    std::string listen;
    bool quiet = false, frozen = false;
    long status4029 = 0, status4030 = 0;
    std::vector<sim::FaultSwitch> faults;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string text;
        long n = 0;
        if (!kFlags.count(option) && !kValued.count(option))
            return Usage(option.rfind("-", 0) == 0 ? "unknown option " + option
                                                   : "unexpected argument " + option);
        if (kValued.count(option) && !value(text)) return Usage(option + " needs a value");
        if (option == "--help" || option == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (option == "--version") {
            std::cout << "ht527x-sim " << platform::kVersion << "\n";
            return 0;
        } else if (option == "--no-link") {
            linkPath.clear();
        } else if (option == "--quiet") {
            quiet = true;
        } else if (option == "--frozen") {
            frozen = true;
        } else if (option == "--link") {
            linkPath = text;
        } else if (option == "--tap") {
            if (text.empty()) return Usage("--tap needs a path");
            tapPath = text;
        } else if (option == "--listen") {
            listen = text;
        } else if (option == "--address") {
            if (!ParseNumber(text, n) || n < static_cast<long>(device::kMinDeviceAddress) ||
                n > static_cast<long>(device::kMaxDeviceAddress))
                return Usage("address must be " + std::to_string(device::kMinDeviceAddress) + ".." +
                             std::to_string(device::kMaxDeviceAddress));
            address = static_cast<int>(n);
        } else if (option == "--framing") {
            framing = device::FramingCode(text);
            if (framing < 0) return Usage("framing must be 8n1, 8n2, 8e1 or 8o1");
        } else if (option == "--speed") {
            speed = ParseNumber(text, n) && n > 0
                        ? device::slaves::BusSpeedCode(static_cast<std::uint32_t>(n))
                        : -1;
            if (speed < 0) return Usage("no such speed: " + text);
        } else if (option == "--turnaround") {
            if (!ParseNumber(text, turnaroundMs) || turnaroundMs < 0)
                return Usage("turnaround must be a number of ms");
        } else if (option == "--raise-status") {
            const std::size_t comma = text.find(',');
            if (!ParseNumber(text.substr(0, comma), status4029) ||
                (comma != std::string::npos && !ParseNumber(text.substr(comma + 1), status4030)))
                return Usage("--raise-status takes A or A,B");
        } else if (option == "--fault") {
            sim::FaultSwitch fault;
            if (!ParseFault(text, fault.fault)) return Usage("no such fault: " + text);
            faults.push_back(fault);
        } else if (faults.empty()) {
            return Usage(option + " belongs after a --fault");
        } else if (option == "--block") {
            const std::size_t colon = text.find(':');
            long start = 0, count = 1;
            if (!ParseNumber(text.substr(0, colon), start) ||
                (colon != std::string::npos && !ParseNumber(text.substr(colon + 1), count)))
                return Usage("--block takes START or START:N");
            faults.back().block =
                device::RegisterBlock{static_cast<int>(start), static_cast<int>(count), 0};
        } else if (option == "--from") {
            if (!ParseNumber(text, n) || n < 1) return Usage("--from takes a number from 1");
            faults.back().fromRequest = static_cast<int>(n);
        } else if (option == "--every") {
            if (!ParseNumber(text, n) || n < 1) return Usage("--every takes a number from 1");
            faults.back().every = static_cast<int>(n);
        } else if (option == "--code") {
            if (!ParseNumber(text, n) || n < 0 || n > 255) return Usage("--code takes 0..255");
            faults.back().exceptionCode = static_cast<std::uint8_t>(n);
        } else if (option == "--cut") {
            if (!ParseNumber(text, n) || n < 0) return Usage("--cut takes a number of bytes");
            faults.back().cutBytes = static_cast<int>(n);
        } else if (option == "--late") {
            if (!ParseNumber(text, n) || n < 0) return Usage("--late takes a number of ms");
            faults.back().lateMs = static_cast<std::uint32_t>(n);
        }
    }

    sim::Display display;
    display.SetLine(address, framing, speed);
    display.SetTurnaroundUs(static_cast<std::uint32_t>(turnaroundMs * 1000));
    display.RaiseStatus(static_cast<std::uint16_t>(status4029),
                        static_cast<std::uint16_t>(status4030));
    display.SetMeasurementsRunning(!frozen);
    for (const sim::FaultSwitch& fault : faults) display.AddFault(fault);

    const auto log = [](const std::string& line) { std::cout << line << std::endl; };
    const auto announceLine = [&] {
        std::cout << "display address " << address << ", " << device::FramingName(framing) << ", "
                  << device::slaves::BusSpeed(speed) << " bit/s" << std::endl;
    };
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A client that goes while an answer is on its way must not end the display.
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!listen.empty() && !tapPath.empty())
        return Usage("--tap copies the display's pty line; a gateway (--listen) has none");
    if (!listen.empty()) {
        sim::TcpHost host(display);
        if (!host.Listen(listen, error)) {
            std::cerr << "ht527x-sim: " << error << "\n";
            return 1;
        }
        std::cout << "listening " << host.Address() << "\n";
        announceLine();
        if (!quiet) host.SetLog(log);
        host.Run(g_stop);
        std::cout << "stopped" << std::endl;
        return 0;
    }
    sim::PtyHost host(display);
    if (!host.Open(linkPath, error)) {
        std::cerr << "ht527x-sim: " << error << "\n";
        return 1;
    }
    if (!tapPath.empty() && !host.OpenTap(tapPath, error)) {
        std::cerr << "ht527x-sim: --tap: " << error << "\n";
        return 1;
    }
    std::cout << "device " << host.DevicePath() << "\n";
    if (!host.LinkPath().empty()) std::cout << "link " << host.LinkPath() << "\n";
    if (!tapPath.empty()) std::cout << "tap " << tapPath << " (" << host.TapDevicePath() << ")\n";
    announceLine();
    if (!quiet) host.SetLog(log);
    host.Run(g_stop);
    std::cout << "stopped" << std::endl;
    return 0;
}
