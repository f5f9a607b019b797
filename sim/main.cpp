// ht527x-sim: a simulated RQ5/TS9 display on a pseudo-terminal, for demos and for trying the
// tool without a display on the desk.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "device/UartEncoding.h"
#include "device/UrzadzeniaEncoding.h"
#include "platform/Version.h"
#include "sim/PtyHost.h"
#include "sim/TcpHost.h"

namespace {

std::atomic<bool> g_stop{false};

// Sets the flag and nothing more, as little else is allowed in a signal handler. The clean-up
// comes later, when Run returns and main destroys its host.
void OnSignal(int) {
    g_stop = true;
}

// Printed as it stands. Defaults named here, such as address 1 or the 5 ms turnaround, are set
// separately in Settings, so a change there has to be made here too.
const char* const kHelp = R"(Usage: ht527x-sim [options]

Runs a simulated RQ5/TS9 display (a Modbus RTU slave), or several on one line, on a
pseudo-terminal. It prints the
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
  --address LIST       Modbus address 1..247 (default 1); several displays on the same
                       line with a list (1,2,17), a range (1-10) or both (1-3,17), each
                       with its own registers; an address given twice is two displays
                       that answer together, and their replies collide
  --framing F          8n1, 8n2, 8e1 or 8o1 (default 8n2)
  --speed BAUD         2400 4800 9600 14400 19200 28800 38400 57600 76800 115200
                       (default 9600)
  --turnaround MS      time from the end of a request to the reply (default 5);
                       ADDRESS:MS for the display at ADDRESS alone (repeatable)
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
  --at ADDRESS         only the display at ADDRESS (without it: every display)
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

// Base 0 lets the prefix decide: 0x10 is 16, 010 is octal 8 and 10 is ten. The whole text has to
// be used up, so "12ms" and an empty text are refused. A number too large for long comes back as
// the nearest limit with true, so the range is left to the caller. `value` is overwritten even
// when the result is false.
bool ParseNumber(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

// Compares against FaultName, so the spelling of a kind is kept there alone; a new kind has to be
// added to this list before the command line accepts it. `fault` is left as it was when no name
// matches.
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

// A bad command line: what is wrong, said the way every refusal here is said.
struct Refused {
    std::string problem;
};

bool ValidAddress(long n) {
    return n >= static_cast<long>(device::kMinDeviceAddress) &&
           n <= static_cast<long>(device::kMaxDeviceAddress);
}

// "1", "1,2,17", "1-10", "1-3,17": the displays' addresses in the order given.
std::vector<int> ParseAddresses(const std::string& text) {
    const std::string range = "address must be " + std::to_string(device::kMinDeviceAddress) +
                              ".." + std::to_string(device::kMaxDeviceAddress);
    std::vector<int> addresses;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        // Without a further comma the length is npos, which takes the rest of the text. In
        // "1-3,17" the first item is "1-3", then from is 4 and the item is "17", giving 1, 2, 3
        // and 17. A trailing comma leaves an empty item, which ParseNumber refuses.
        const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
        // The search starts at the second character so that a leading minus belongs to the number:
        // "-5" is read as -5 and refused for its range, not split in two.
        const std::size_t dash = item.find('-', 1);
        long first = 0, last = 0;
        // A single address becomes a range of one: once ParseNumber has succeeded, the comma
        // expression copies first into last and yields true.
        const bool read = dash == std::string::npos
                              ? ParseNumber(item, first) && (last = first, true)
                              : ParseNumber(item.substr(0, dash), first) &&
                                    ParseNumber(item.substr(dash + 1), last);
        if (!read) throw Refused{range + ": a list such as 1,2,17 or a range such as 1-10"};
        if (!ValidAddress(first) || !ValidAddress(last) || last < first) throw Refused{range};
        // An address given twice stays in the list twice, and main makes a display for each.
        for (long a = first; a <= last; ++a) addresses.push_back(static_cast<int>(a));
        if (comma == std::string::npos) return addresses;
        from = comma + 1;
    }
}

long Number(const std::string& text, long least, long most, const std::string& problem) {
    long n = 0;
    if (!ParseNumber(text, n) || n < least || n > most) throw Refused{problem};
    return n;
}

// What the command line asks for.
struct Settings {
    std::vector<int> addresses = {1};
    // framing and speed hold codes, not the values themselves: main gets them from FramingCode and
    // BusSpeedCode, and LineText turns them back with FramingName and BusSpeed.
    int framing = 1;
    int speed = 2;
    long turnaroundMs = 5;
    std::vector<std::pair<int, long>> turnaroundAt;  // address, ms
    // An empty path stands for no symlink, which is how --no-link works. The default is worked out
    // before parsing, and --link overwrites it.
    std::string linkPath = sim::PtyHost::DefaultLinkPath();
    std::string tapPath;
    std::string listen;
    bool quiet = false;
    bool frozen = false;
    long status4029 = 0;
    long status4030 = 0;
    // Each fault, and the address it is narrowed to (0: every display).
    std::vector<std::pair<sim::FaultSwitch, int>> faults;
};

// The options in the order given: a fault's narrowing options belong to the --fault before them.
void TakeInOrder(const CLI::App& app, Settings& s) {
    // parse_order names an option once for each time it was given, while results holds its values
    // together, so this counts how many of an option's values are used up. With --fault late
    // --late 500 --fault echo --every 2, the first --fault takes "late" and the 500 goes to it;
    // the second finds a count of 1, takes "echo" and gets the 2.
    std::map<const CLI::Option*, std::size_t> taken;
    for (const CLI::Option* option : app.parse_order()) {
        const std::vector<std::string>& results = option->results();
        const std::size_t k = taken[option]++;
        if (k >= results.size()) continue;
        const std::string name = option->get_name();
        const std::string& text = results[k];
        if (name == "--turnaround") {
            // The plain form sets the turnaround for all displays, ADDRESS:MS adds an entry for
            // one: 17:20 stores address 17 with 20 ms. In main an entry overrides the plain value
            // wherever either stood on the command line.
            const std::size_t colon = text.find(':');
            if (colon == std::string::npos) {
                s.turnaroundMs = Number(text, 0, 3'600'000, "turnaround must be a number of ms");
            } else {
                const long at = Number(text.substr(0, colon), 1, 247,
                                       "--turnaround takes MS or ADDRESS:MS");
                s.turnaroundAt.emplace_back(
                    static_cast<int>(at),
                    Number(text.substr(colon + 1), 0, 3'600'000, "turnaround must be a number of ms"));
            }
            continue;
        }
        if (name == "--fault") {
            sim::FaultSwitch fault;
            if (!ParseFault(text, fault.fault)) throw Refused{"no such fault: " + text};
            s.faults.emplace_back(fault, 0);
            continue;
        }
        // The numbers are the case labels of the switch below and have no other meaning. A name
        // missing here is passed over in silence by the next check, so a new narrowing option
        // needs an entry, a case and its add_option in main.
        static const std::map<std::string, int> kNarrowing = {
            {"--at", 0}, {"--block", 1}, {"--from", 2}, {"--every", 3},
            {"--code", 4}, {"--cut", 5}, {"--late", 6}};
        const auto narrowing = kNarrowing.find(name);
        if (narrowing == kNarrowing.end()) continue;
        if (s.faults.empty()) throw Refused{name + " belongs after a --fault"};
        auto& [fault, at] = s.faults.back();
        switch (narrowing->second) {
            case 0:
                at = static_cast<int>(Number(text, 1, 247, "--at takes an address 1..247"));
                break;
            case 1: {
                const std::size_t colon = text.find(':');
                long start = 0, count = 1;
                // With no colon, substr up to npos takes the whole text and count stays 1: "4000"
                // is one register, "4000:2" is 4000 and 4001.
                if (!ParseNumber(text.substr(0, colon), start) ||
                    (colon != std::string::npos && !ParseNumber(text.substr(colon + 1), count)))
                    throw Refused{"--block takes START or START:N"};
                fault.block =
                    device::RegisterBlock{static_cast<int>(start), static_cast<int>(count), 0};
                break;
            }
            case 2:
                fault.fromRequest =
                    static_cast<int>(Number(text, 1, 1'000'000'000, "--from takes a number from 1"));
                break;
            case 3:
                fault.every =
                    static_cast<int>(Number(text, 1, 1'000'000'000, "--every takes a number from 1"));
                break;
            case 4:
                fault.exceptionCode = static_cast<std::uint8_t>(Number(text, 0, 255, "--code takes 0..255"));
                break;
            case 5:
                fault.cutBytes =
                    static_cast<int>(Number(text, 0, 1'000'000, "--cut takes a number of bytes"));
                break;
            case 6:
                fault.lateMs = static_cast<std::uint32_t>(
                    Number(text, 0, 3'600'000, "--late takes a number of ms"));
                break;
        }
    }
}

// The 2 becomes the exit status for a bad command line; main returns 1 when the port or the
// pseudo-terminal cannot be opened, so a script can tell the two apart.
int Usage(const std::string& problem) {
    std::cerr << "ht527x-sim: " << problem << "\nTry 'ht527x-sim --help'.\n";
    return 2;
}

// "display address 1, 8n2, 9600 bit/s"; "displays at addresses 1, 2, 17, 8n2, 9600 bit/s".
std::string LineText(const Settings& s) {
    std::string who;
    if (s.addresses.size() == 1) {
        who = "display address " + std::to_string(s.addresses.front());
    } else {
        who = "displays at addresses ";
        for (std::size_t i = 0; i < s.addresses.size(); ++i)
            who += (i ? ", " : "") + std::to_string(s.addresses[i]);
    }
    return who + ", " + device::FramingName(s.framing) + ", " +
           std::to_string(device::slaves::BusSpeed(s.speed)) + " bit/s";
}

}  // namespace

// Works through the command line in stages: CLI11 stores the plain options, the checks turn their
// text into Settings, and TakeInOrder handles those whose order counts. Then it builds the
// displays and serves them on this thread, through a gateway or a pseudo-terminal, until a signal
// sets g_stop.
int main(int argc, char** argv) {
    Settings s;
    bool help = false, version = false, noLink = false;
    std::string addressText, framingText, speedText, statusText;

    CLI::App app{"", "ht527x-sim"};
    // Called without a name, this removes CLI11's own help flag, so that --help can be added below
    // as a plain flag that prints kHelp.
    app.set_help_flag();
    // Holds for options added after it, so it has to come first. A plain option given twice then
    // takes its last value instead of being an error.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag("--help,-h", help);
    app.add_flag("--version", version);
    app.add_flag("--no-link", noLink);
    app.add_flag("--quiet", s.quiet);
    app.add_flag("--frozen", s.frozen);
    app.add_option("--link", s.linkPath);
    app.add_option("--tap", s.tapPath);
    app.add_option("--listen", s.listen);
    app.add_option("--address", addressText);
    app.add_option("--framing", framingText);
    app.add_option("--speed", speedText);
    app.add_option("--raise-status", statusText);
    // These have no variable, since TakeInOrder needs all their values and not just the last.
    // allow_extra_args(false) holds each occurrence to one value, which keeps the count there in
    // step with parse_order.
    for (const char* name : {"--turnaround", "--fault", "--at", "--block", "--from", "--every",
                             "--code", "--cut", "--late"})
        app.add_option(name)  // read in the order given, by TakeInOrder
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    // ExtrasError and ArgumentMismatch derive from ParseError, so their handlers have to stand
    // before the general one.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extra = app.remaining();
        const std::string first = extra.empty() ? std::string() : extra.front();
        return Usage(first.rfind("-", 0) == 0 ? "unknown option " + first
                                               : "unexpected argument " + first);
    } catch (const CLI::ArgumentMismatch& e) {
        const std::string what = e.what();
        return Usage(what.substr(0, what.find(':')) + " needs a value");
    } catch (const CLI::ParseError& e) {
        return Usage(e.what());
    }
    // Answered before the values are checked, so --help works even beside an unknown --speed.
    if (help) {
        std::cout << kHelp;
        return 0;
    }
    if (version) {
        std::cout << "ht527x-sim " << platform::kVersion << "\n";
        return 0;
    }
    try {
        if (noLink) s.linkPath.clear();
        // count tells an empty --tap from one not given. Later code takes an empty tapPath for no
        // tap at all, so the empty one has to be refused here.
        if (app.count("--tap") && s.tapPath.empty()) throw Refused{"--tap needs a path"};
        if (!addressText.empty()) s.addresses = ParseAddresses(addressText);
        if (app.count("--framing")) {
            s.framing = device::FramingCode(framingText);
            if (s.framing < 0) throw Refused{"framing must be 8n1, 8n2, 8e1 or 8o1"};
        }
        if (app.count("--speed")) {
            long n = 0;
            // Only a positive number reaches the cast to unsigned; zero, a negative and text that
            // is no number give -1 and are refused below like an unknown speed.
            s.speed = ParseNumber(speedText, n) && n > 0
                          ? device::slaves::BusSpeedCode(static_cast<std::uint32_t>(n))
                          : -1;
            if (s.speed < 0) throw Refused{"no such speed: " + speedText};
        }
        if (app.count("--raise-status")) {
            const std::size_t comma = statusText.find(',');
            if (!ParseNumber(statusText.substr(0, comma), s.status4029) ||
                (comma != std::string::npos &&
                 !ParseNumber(statusText.substr(comma + 1), s.status4030)))
                throw Refused{"--raise-status takes A or A,B"};
        }
        TakeInOrder(app, s);
        const auto onLine = [&](int address) {
            return std::find(s.addresses.begin(), s.addresses.end(), address) != s.addresses.end();
        };
        // Checked once all options are read, so "--at 2" may stand before "--address 1-3" on the
        // command line.
        for (const auto& [address, ms] : s.turnaroundAt)
            if (!onLine(address))
                throw Refused{"--turnaround " + std::to_string(address) + ":" +
                              std::to_string(ms) + " names no display on the line"};
        for (const auto& [fault, at] : s.faults)
            if (at != 0 && !onLine(at))
                throw Refused{"--at " + std::to_string(at) + " names no display on the line"};
        if (!s.listen.empty() && !s.tapPath.empty())
            throw Refused{"--tap copies the display's pty line; a gateway (--listen) has none"};
    } catch (const Refused& refused) {
        return Usage(refused.problem);
    }

    // The hosts keep plain pointers to these. The deque gets its full size here and is not
    // resized, so the pointers stay valid, and being declared before either host it is destroyed
    // after it.
    std::deque<sim::Display> displays(s.addresses.size());
    std::vector<sim::Display*> line;
    for (std::size_t i = 0; i < s.addresses.size(); ++i) {
        sim::Display& display = displays[i];
        const int address = s.addresses[i];
        display.SetLine(address, s.framing, s.speed);
        long turnaroundMs = s.turnaroundMs;
        // There is no break, so with several entries for one address the last one holds.
        for (const auto& [at, ms] : s.turnaroundAt)
            if (at == address) turnaroundMs = ms;
        // The upper limit of 3,600,000 ms gives 3,600,000,000 us, which still fits in 32 bits (at
        // most 4,294,967,295).
        display.SetTurnaroundUs(static_cast<std::uint32_t>(turnaroundMs * 1000));
        display.RaiseStatus(static_cast<std::uint16_t>(s.status4029),
                            static_cast<std::uint16_t>(s.status4030));
        display.SetMeasurementsRunning(!s.frozen);
        // Faults are added in command-line order; displays that share an address all get the
        // faults narrowed to it.
        for (const auto& [fault, at] : s.faults)
            if (at == 0 || at == address) display.AddFault(fault);
        line.push_back(&display);
    }

    const auto log = [](const std::string& text) { std::cout << text << std::endl; };
    // The zeroed flags leave out SA_RESTART, so a signal that arrives during a wait interrupts it
    // and the serving loop soon sees g_stop.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A client that goes while an answer is on its way must not end the display.
    signal(SIGPIPE, SIG_IGN);
    std::string error;
    if (!s.listen.empty()) {
        sim::TcpHost host(line);
        if (!host.Listen(s.listen, error)) {
            std::cerr << "ht527x-sim: " << error << "\n";
            return 1;
        }
        std::cout << "listening " << host.Address() << "\n";
        std::cout << LineText(s) << std::endl;
        if (!s.quiet) host.SetLog(log);
        host.Run(g_stop);
        std::cout << "stopped" << std::endl;
        return 0;
    }
    sim::PtyHost host(line);
    if (!host.Open(s.linkPath, error)) {
        std::cerr << "ht527x-sim: " << error << "\n";
        return 1;
    }
    // Run has to find the tap in place, so it is opened first. On failure the return destroys
    // host, which takes the display's link away again.
    if (!s.tapPath.empty() && !host.OpenTap(s.tapPath, error)) {
        std::cerr << "ht527x-sim: --tap: " << error << "\n";
        return 1;
    }
    std::cout << "device " << host.DevicePath() << "\n";
    if (!host.LinkPath().empty()) std::cout << "link " << host.LinkPath() << "\n";
    if (!s.tapPath.empty())
        std::cout << "tap " << s.tapPath << " (" << host.TapDevicePath() << ")\n";
    // Flushed before serving, so that a program reading the output through a pipe learns the
    // device path at once. These lines are printed with --quiet too.
    std::cout << LineText(s) << std::endl;
    if (!s.quiet) host.SetLog(log);
    host.Run(g_stop);
    std::cout << "stopped" << std::endl;
    return 0;
}
