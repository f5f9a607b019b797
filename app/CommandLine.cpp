/*
 * Answers the options that need no window and hands control back when the windows are to start.
 * RunCommandLine first drops the toolkit's own options, lets CLI11 parse the rest, reports the
 * first problem with status 2, and then answers help, version and the port list, in that order of
 * precedence. The help text is a template whose port paragraph is filled in at run time from the
 * platform's default targets. ListPorts checks the COM ports before it looks for adapters, because
 * the mapping it offers an adapter depends on the state of those ports.
 */
#include "app/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/Ports.h"
#include "platform/Serial.h"
#include "platform/Version.h"
#include "platform/ui/Toolkit.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "ht527x";

const char* const kHelp = R"(Usage: ht527x [options]

The configuration tool for RQ5 and TS9 LED panel displays: a Modbus RTU master on an RS-485
line through one of the ports COM1..COM8. Started without options, it opens its main window.

Options:
  -h, --help      this text
  -v, --version   the program's version
  --list-ports    COM1..COM8 with the device each maps to and whether it can be opened now
                  (a gateway: whether it accepts a connection now), and the serial adapters
                  this system has, each with the line that maps a port to it
  --trace FILE    append every frame the windows exchange to FILE, one line each: time,
                  direction, the bytes in hex, what is wrong with it, and what it says in the
                  display's words (also HT527X_TRACE=FILE)

Ports:
@PORTS@
  The value 'sim' puts a simulated display inside the program. A network gateway to the
  display's line is tcp://HOST:PORT (RTU frames carried unchanged) or mbtcp://HOST:PORT
  (Modbus TCP), e.g. HT527X_COM3=tcp://192.0.2.7:4001; its framing and speed are the
  gateway's own. A serial server speaking RFC 2217 is rfc2217://HOST:PORT: the program sets
  its line as it sets a local port's. A port is opened exclusively; a port that cannot be opened is named on
  standard error with the reason.
)";

// The help with this system's ports and the toolkit's own options in it.
std::string Help() {
    // The first default target also picks the example: one under /dev/ gets the shell form with
    // the variable before the command, anything else gets the "set" form.
    const std::string first = platform::DefaultComTarget(0);
    const std::string last = platform::DefaultComTarget(platform::kPortCount - 1);
    std::string ports = "  COM1..COM8 are " + first + ".." + last +
                        " unless HT527X_COM1..HT527X_COM8 say otherwise, e.g.\n    " +
                        (first.rfind("/dev/", 0) == 0 ? "HT527X_COM1=/dev/ttyUSB0 ht527x"
                                                      : "set HT527X_COM1=COM12");
    std::string help = kHelp;
    // The 7 is the length of "@PORTS@". The marker must stay in kHelp: without it find returns
    // npos and replace throws std::out_of_range.
    help.replace(help.find("@PORTS@"), 7, ports);
    const std::string toolkit = ui::ToolkitOptionsHelp();
    if (!toolkit.empty()) help += "\n" + toolkit + "\n";
    return help;
}

// The toolkit's own options, which it takes out of the command line itself (Qt's: QApplication
// reads them); those in the first list take a value.
const std::set<std::string> kToolkitValueOptions = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "style",
    "stylesheet",  "geometry",           "title"};
// These take no value, so only the word itself is dropped and the argument after it is kept.
const std::set<std::string> kToolkitFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The arguments after the program's name, without the toolkit's own options.
std::vector<std::string> WithoutToolkitOptions(int argc, char** argv) {
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A word without a dash, or a lone "-", is no option and goes on to the parser unchanged.
        if (argument.size() < 2 || argument[0] != '-') {
            kept.push_back(argument);
            continue;
        }
        // One dash or two are both accepted: "-style=fusion" and "--style=fusion" each become
        // "style=fusion", and the cut at '=' leaves "style" to look up.
        std::string name = argument.substr(argument.rfind("--", 0) == 0 ? 2 : 1);
        const bool inlineValue = name.find('=') != std::string::npos;
        name = name.substr(0, name.find('='));
        if (kToolkitFlags.count(name)) continue;
        if (kToolkitValueOptions.count(name)) {
            // Without '=' the value is the next argument and must go too: "-platform offscreen"
            // drops both words. If the option comes last, the loop simply ends.
            if (!inlineValue) ++i;
            continue;
        }
        kept.push_back(argument);
    }
    return kept;
}

// What is wrong with arguments the parser left over: the first unknown option (its name, or
// the first letter of a cluster of short ones), else the first argument, which the program
// never takes.
std::string LeftOver(const std::vector<std::string>& extras) {
    // Options are looked for first, so in "foo --bar" the message names bar, although foo stands
    // before it.
    for (const std::string& extra : extras) {
        if (extra.size() < 2 || extra[0] != '-') continue;
        // For "--foo=1" the '=' is at 5, so 3 characters from position 2 give "foo". Without '='
        // the length is npos - 2, still large enough to take the whole rest. "-xyz" gives "x".
        const std::string name =
            extra[1] == '-' ? extra.substr(2, extra.find('=') - 2) : extra.substr(1, 1);
        return "Unknown option '" + name + "'.";
    }
    // Needs a non-empty list, since front() is undefined on an empty one; the caller checks this
    // first.
    return "Unexpected argument '" + extras.front() + "'.";
}

// target stays empty for a plain ttyUSB or ttyACM node; ListPorts tests for that before it prints
// or compares it.
struct Adapter {
    std::string path;    // what to map a port to (a by-id link where there is one)
    std::string target;  // the node a by-id link points at
};

// The serial adapters under devRoot: by-id links first (their names survive replugging), then
// ttyUSB*/ttyACM* nodes that no link points at.
std::vector<Adapter> FindAdapters(const std::string& devRoot) {
    std::vector<Adapter> adapters;
    std::set<std::string> covered;
    std::error_code error;
    const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    // Passing error keeps a missing by-id folder from throwing: the iterator then equals the end
    // and the loop is skipped.
    for (const auto& entry : fs::directory_iterator(byId, error)) {
        const fs::path link = entry.path();
        // An entry that is not a symbolic link sets error. It is passed over, and one bad entry
        // does not end the search.
        fs::path target = fs::read_symlink(link, error);
        if (error) {
            error.clear();
            continue;
        }
        // Links are often relative: "../../ttyUSB0" in /dev/serial/by-id becomes /dev/ttyUSB0. It
        // must be normalised, because the scan of devRoot below compares paths as text to leave
        // out nodes already covered.
        if (target.is_relative()) target = (byId / target).lexically_normal();
        adapters.push_back({link.string(), target.string()});
        covered.insert(target.string());
    }
    // Directory order is unspecified, so sorting keeps the list the same from run to run.
    std::sort(adapters.begin(), adapters.end(),
              [](const Adapter& a, const Adapter& b) { return a.path < b.path; });
    // Collected apart from the links, so that sorting by path cannot mix the two groups. The order
    // is that of text: ttyUSB10 comes before ttyUSB2.
    std::vector<Adapter> nodes;
    for (const auto& entry : fs::directory_iterator(devRoot, error)) {
        const std::string name = entry.path().filename().string();
        if ((name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) &&
            !covered.count(entry.path().string()))
            nodes.push_back({entry.path().string(), {}});
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const Adapter& a, const Adapter& b) { return a.path < b.path; });
    adapters.insert(adapters.end(), nodes.begin(), nodes.end());
    return adapters;
}

}  // namespace

std::string ListPorts(const std::string& devRoot) {
    std::string text;
    std::vector<platform::PortName> names;
    std::vector<platform::PortCheck> ports;
    std::size_t width = 0;
    // The ports are all checked before a line is written, since the column width depends on the
    // longest device name. The results are kept for matching adapters further down.
    for (int port = 0; port < platform::kPortCount; ++port) {
        names.push_back(platform::ComPort(port));
        ports.push_back(platform::CheckPort(names.back()));
        width = std::max(width, ports.back().device.size());
    }
    for (int port = 0; port < platform::kPortCount; ++port) {
        const platform::PortCheck& check = ports[static_cast<std::size_t>(port)];
        // width is the maximum of these sizes, so the unsigned subtraction cannot wrap. With
        // "/dev/ttyS0" (10) and "/dev/ttyUSB0" (12), the first is padded by 2 blanks.
        text += names[static_cast<std::size_t>(port)].written + "  " + check.device +
                std::string(width - check.device.size(), ' ') + "  " +
                platform::DescribePortCheck(check) + "\n";
    }

    const std::vector<Adapter> adapters = FindAdapters(devRoot);
    if (adapters.empty()) {
        text += "\nNo serial adapter found (nothing in " + devRoot + "/serial/by-id, no " +
                devRoot + "/ttyUSB* or " + devRoot + "/ttyACM*).\n";
        return text;
    }
    text += "\nSerial adapters on this system:\n";
    // Each adapter is offered a port that does not open now, so that no working port is
    // shadowed; a port already mapped to the adapter is named instead.
    std::set<int> offered;
    for (const Adapter& adapter : adapters) {
        text += "  " + adapter.path;
        if (!adapter.target.empty()) text += " -> " + adapter.target;
        text += ": " + platform::DescribePortCheck(platform::CheckDevice(adapter.path)) + "\n";
        // -1 means none found. The scan covers every port even after a spare turns up, because a
        // later port may already be mapped to this adapter, and that takes precedence.
        int mapped = -1, spare = -1;
        for (int port = 0; port < platform::kPortCount; ++port) {
            const std::string& device = ports[static_cast<std::size_t>(port)].device;
            // A port may name the adapter by its link or by the node behind it; both count as
            // mapped.
            if (device == adapter.path || (!adapter.target.empty() && device == adapter.target))
                mapped = port;
            else if (spare < 0 && !offered.count(port) &&
                     ports[static_cast<std::size_t>(port)].state != platform::PortState::Ready)
                spare = port;
        }
        if (mapped >= 0) {
            text += "    is " + names[static_cast<std::size_t>(mapped)].written + " already\n";
        } else if (spare >= 0) {
            // Remembered so that the next adapter gets another port: with COM1 and COM2 both
            // closed, the first adapter is offered COM1 and the second COM2.
            offered.insert(spare);
            text += "    " + platform::MappingVariable(spare) + "=" + adapter.path + "\n";
        } else {
            text += "    every port opens now; map one of them anew, e.g. " +
                    platform::MappingVariable(platform::kPortCount - 1) + "=" + adapter.path + "\n";
        }
    }
    text += "\nPut the line before the command (HT527X_COM1=... ht527x) or export it.\n";
    return text;
}

std::optional<int> RunCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err,
                                  std::string* tracePath) {
    // Returns the exit status as well as writing the message, so each error path can return its
    // result directly.
    const auto fail = [&](const std::string& problem) {
        err << kProgram << ": " << problem << "\nTry '" << kProgram << " --help'.\n";
        return 2;
    };
    CLI::App parser{"", kProgram};
    parser.set_help_flag();  // the program's own help text, below
    // Unknown arguments are collected in remaining() instead of throwing, which lets LeftOver word
    // the message.
    parser.allow_extras();
    bool help = false, version = false, listPorts = false;
    std::string trace;
    parser.add_flag("-h,--help", help);
    parser.add_flag("-v,--version", version);
    parser.add_flag("--list-ports", listPorts);
    CLI::Option* traceOption = parser.add_option("--trace", trace);

    // Must come before parsing, or the toolkit's options would be left over and rejected as
    // unknown.
    const std::vector<std::string> arguments = WithoutToolkitOptions(argc, argv);
    // The parser expects the program's name in the first place. The pointers refer to the strings
    // in arguments, which must stay alive and unchanged until parse returns.
    std::vector<const char*> words = {kProgram};
    for (const std::string& argument : arguments) words.push_back(argument.c_str());
    try {
        parser.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::ArgumentMismatch&) {
        return fail("Missing value after '--trace'.");
    } catch (const CLI::ParseError& e) {
        return fail(e.what());
    }
    // Checked before any option is answered: "--help --foo" reports foo and prints no help.
    if (!parser.remaining().empty()) return fail(LeftOver(parser.remaining()));
    if (help) {
        out << Help();
        return 0;
    }
    if (version) {
        out << kProgram << " " << platform::kVersion << "\n";
        return 0;
    }
    if (listPorts) {
        out << ListPorts();
        return 0;
    }
    // count() tells whether --trace was given, in which case it wins over the environment. The
    // null test is needed because getenv returns null for an unset variable, which a std::string
    // cannot take.
    if (tracePath) {
        const char* fromEnvironment = std::getenv("HT527X_TRACE");
        *tracePath = traceOption->count() > 0 ? trace : fromEnvironment ? fromEnvironment : "";
    }
    return std::nullopt;
}

}  // namespace app
