/*
 * Turns the text an operator writes into a PortName, then opens or checks it through the table row
 * that matches its kind. ParsePort settles kind and target once. OpenPort and the checks trust
 * that kind and look up no other row. What a failed open or check found travels as a PortCheck,
 * which DescribePortCheck puts into words. A second part keeps the link and background checks off
 * each other's lines: both sides count themselves under one mutex, keyed by LineOf, so a line must
 * be claimed and released under exactly that text.
 */
#include "platform/Ports.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Gateway.h"
#include "platform/Process.h"
#include "platform/Serial.h"

namespace platform {

namespace {

struct Backend {
    BackendFactory factory;
    std::string description;
};

// Built on first use, so a registration made during another file's static initialisation still
// finds the map. It has no lock, so nothing may read it while another thread registers or
// unregisters.
std::map<std::string, Backend>& Backends() {
    static std::map<std::string, Backend> backends;
    return backends;
}

// Guards lastFailure, which any thread that opens a port may write.
std::mutex failureMutex;
PortCheck lastFailure;

// A malformed address parses to nullopt and matches none of the three gateway tests, so it reaches
// no network row.
bool IsRtuGateway(const std::string& target) {
    const std::optional<GatewayAddress> address = ParseGateway(target);
    return address && address->protocol == GatewayProtocol::RtuOverTcp;
}

bool IsModbusTcpGateway(const std::string& target) {
    const std::optional<GatewayAddress> address = ParseGateway(target);
    return address && address->protocol == GatewayProtocol::ModbusTcp;
}

bool IsRfc2217Gateway(const std::string& target) {
    const std::optional<GatewayAddress> address = ParseGateway(target);
    return address && address->protocol == GatewayProtocol::Rfc2217;
}

std::unique_ptr<Transport> OpenNetwork(const PortName& name, PortCheck& why) {
    return OpenGateway(name.target, &why);
}

PortCheck CheckNetwork(const PortName& name) {
    return CheckGateway(name.target);
}

bool IsBackend(const std::string& target) {
    return Backends().count(target) > 0;
}

PortCheck CheckBackend(const PortName& name) {
    PortCheck check;
    check.device = name.target;
    check.state = IsBackend(name.target) ? PortState::Ready : PortState::NoDevice;
    if (check.state == PortState::Ready) check.detail = Backends()[name.target].description;
    return check;
}

// The check runs first so that a missing name is reported as NoDevice. A factory that returns null
// becomes Failed with error 0, which reads as "cannot be opened".
std::unique_ptr<Transport> OpenBackend(const PortName& name, PortCheck& why) {
    why = CheckBackend(name);
    if (why.state != PortState::Ready) return nullptr;
    std::unique_ptr<Transport> opened = Backends()[name.target].factory(name);
    if (!opened) why.state = PortState::Failed;
    return opened;
}

// Every transport a name can lead to: which targets it takes, how it opens and checks one. A
// new transport is one file with its open and its check, and one row here.
struct TransportRow {
    PortKind kind;
    // Must be false for text the row cannot open, because the first row that says true gets the
    // target.
    bool (*takes)(const std::string& target);
    // Returns nullptr on failure, with the reason left in `why`.
    std::unique_ptr<Transport> (*open)(const PortName& name, PortCheck& why);
    PortCheck (*check)(const PortName& name);
};

// Order counts: RowTaking stops at the first match, so a device path wins over a backend
// registered under the same text.
const TransportRow kTransports[] = {
    {PortKind::Device, IsDevicePath,
     [](const PortName& name, PortCheck& why) { return OpenSerialDevice(name.target, &why); },
     [](const PortName& name) { return CheckDevice(name.target); }},
    {PortKind::Backend, IsBackend, OpenBackend, CheckBackend},
    {PortKind::Tcp, IsRtuGateway, OpenNetwork, CheckNetwork},
    {PortKind::ModbusTcp, IsModbusTcpGateway, OpenNetwork, CheckNetwork},
    {PortKind::Rfc2217, IsRfc2217Gateway, OpenNetwork, CheckNetwork},
};

const TransportRow* RowTaking(const std::string& target) {
    for (const TransportRow& row : kTransports)
        if (row.takes(target)) return &row;
    return nullptr;
}

const TransportRow& RowOf(PortKind kind) {
    for (const TransportRow& row : kTransports)
        if (row.kind == kind) return row;
    // Reached only by a PortKind without a row; the five kinds there are now each have one.
    return kTransports[0];
}

}  // namespace

int ComNumberOf(const std::string& written) {
    // Four to six characters leave one to three digits, so the number cannot overflow. The length
    // is tested before written[3] is read, and a '0' there refuses both COM0 and COM01.
    if (written.size() < 4 || written.size() > 6 || written[3] == '0') return -1;
    int number = 0;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (i < 3) {
            // The cast matters: toupper is undefined for a negative char, which a byte above 127
            // can be.
            if (std::toupper(static_cast<unsigned char>(c)) != "COM"[i]) return -1;
        } else {
            if (c < '0' || c > '9') return -1;
            number = number * 10 + (c - '0');
        }
    }
    // With 8 ports "com3" gives 2 and "COM9" gives -1.
    return number >= 1 && number <= MostComPorts() ? number - 1 : -1;
}

namespace {

std::string MappedTarget(int port) {
    // A variable that is set but empty counts as unset. The environment is read on each call, so a
    // changed mapping shows at the next parse.
    if (const char* value = std::getenv(MappingVariable(port).c_str()); value && *value)
        return value;
    return DefaultComTarget(port);
}

// "COM1 .. COM8, a device path, tcp://HOST:PORT, mbtcp://HOST:PORT or sim, not 'xyz'", with
// every registered backend by name; for a gateway written wrongly, what is wrong with it.
std::string Refusal(const std::string& written) {
    std::string wrongGateway;
    // Text that begins like a gateway gets its own reason; the list of forms would not tell the
    // operator what is wrong with the address.
    if (IsGatewayTarget(written) && !ParseGateway(written, &wrongGateway)) return wrongGateway;
    std::vector<std::string> forms = {"COM1 .. COM" + std::to_string(MostComPorts()),
                                      "a device path"};
    forms.insert(forms.end(), {"tcp://HOST:PORT", "mbtcp://HOST:PORT", "rfc2217://HOST:PORT"});
    for (const auto& backend : Backends()) forms.push_back(backend.first);
    std::string text;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // The last form is joined by " or ", the others by commas: five forms read "A, B, C, D or
        // E".
        if (i > 0) text += i + 1 == forms.size() ? " or " : ", ";
        text += forms[i];
    }
    return text + ", not '" + written + "'";
}

}  // namespace

std::string PortName::Label() const {
    // An out-of-range port from ComPort has no number and no target, so it shows as it was
    // written.
    if (com < 0 || target.empty()) return written;
    // On Windows COM3 is its own device: "COM3 (\\.\COM3)" would say nothing more.
    if (target == DefaultComTarget(com) && ComNamesItsDevice())
        return "COM" + std::to_string(com + 1);
    return "COM" + std::to_string(com + 1) + " (" + target + ")";
}

// The COM reading comes first, so a backend registered as "COM1" cannot be reached by writing that
// name. With HT527X_COM1=sim, "com1" gives com 0 and target "sim".
std::optional<PortName> ParsePort(const std::string& written, std::string* refusal) {
    PortName name;
    name.written = written;
    name.com = ComNumberOf(written);
    if (name.com >= 0) {
        name.target = MappedTarget(name.com);
        const TransportRow* row = RowTaking(name.target);
        // The backend is looked up again at open or check, so one registered after this parse is
        // still found.
        name.kind = row ? row->kind : PortKind::Backend;
        return name;
    }
    if (const TransportRow* row = RowTaking(written)) {
        name.kind = row->kind;
        name.target = written;
        return name;
    }
    if (refusal) *refusal = Refusal(written);
    return std::nullopt;
}

PortName ComPort(int port) {
    // The dereference holds because ComNumberOf accepts each number in this range and a COM name
    // always parses.
    if (port >= 0 && port < MostComPorts()) return *ParsePort("COM" + std::to_string(port + 1));
    PortName nowhere;
    nowhere.written = "COM" + std::to_string(port + 1);
    // With an empty target the backend row answers NoDevice, which DescribePortCheck words as "no
    // such port".
    nowhere.kind = PortKind::Backend;
    return nowhere;
}

std::string MappingVariable(int port) {
    return "HT527X_COM" + std::to_string(port + 1);
}

void RegisterBackend(const std::string& name, BackendFactory factory, std::string description) {
    // Registering a name again replaces its earlier factory and description.
    Backends()[name] = Backend{std::move(factory), std::move(description)};
}

void UnregisterBackend(const std::string& name) {
    Backends().erase(name);
}

std::unique_ptr<Transport> OpenPort(const PortName& name, PortCheck& why) {
    // Clears what an earlier call left in `why`, and names the device before the opener runs.
    why = PortCheck{};
    why.device = name.target;
    std::unique_ptr<Transport> opened = RowOf(name.kind).open(name, why);
    if (opened) return opened;
    // Locked only after the open has returned, so a slow connect does not hold up LastOpenFailure.
    // A successful open leaves the last failure as it was.
    std::lock_guard lock(failureMutex);
    lastFailure = why;
    return nullptr;
}

std::unique_ptr<Transport> OpenPort(const PortName& name) {
    PortCheck why;
    std::unique_ptr<Transport> opened = OpenPort(name, why);
    if (opened) return opened;
    // The operator's one clue when a window stays silent about a port it cannot open.
    std::fprintf(stderr, "%s: cannot open %s: %s\n", ProgramName().c_str(), name.Label().c_str(),
                 DescribePortCheck(why).c_str());
    return nullptr;
}

PortCheck LastOpenFailure() {
    std::lock_guard lock(failureMutex);
    return lastFailure;
}

PortCheck CheckPort(const PortName& name) {
    return RowOf(name.kind).check(name);
}

namespace {

// Who uses which line: the link's claims and the checks under way. Never destroyed, so that a
// check still running when the program ends finds it there.
struct LineUse {
    std::mutex mutex;
    // Shared by all lines and signalled when a check ends; each waiter tests its own line again.
    std::condition_variable changed;
    // Claims per line. An entry is erased when its count reaches zero, because the checks ask only
    // whether the line is present.
    std::map<std::string, int> claimed;
    // Checks under way per line; a missing entry and a zero both mean none.
    std::map<std::string, int> checking;
};

LineUse& Use() {
    static LineUse* use = new LineUse;
    return *use;
}

// How long a claim waits for a check of its line: a gateway's connect looks at its stop check
// every 20 ms, a device's check takes no time.
constexpr auto kClaimWait = std::chrono::milliseconds(kConnectTimeoutMs + 500);

}  // namespace

void ClaimLine(const std::string& line) {
    LineUse& use = Use();
    std::unique_lock lock(use.mutex);
    // Counted before the wait: from here new checks of the line turn away, and the stop check of a
    // running one answers true.
    ++use.claimed[line];
    // The wait lets go of the mutex, which the running check needs in order to finish. After 2500
    // ms (2000 + 500) it returns anyway, with the claim in place.
    use.changed.wait_for(lock, kClaimWait, [&] { return use.checking[line] == 0; });
}

void ReleaseLine(const std::string& line) {
    LineUse& use = Use();
    const std::lock_guard lock(use.mutex);
    // Two claims of a line need two releases; releasing an unclaimed line does nothing.
    if (auto found = use.claimed.find(line); found != use.claimed.end() && --found->second <= 0)
        use.claimed.erase(found);
}

int ChecksUnderWay(const std::string& line) {
    LineUse& use = Use();
    const std::lock_guard lock(use.mutex);
    const auto found = use.checking.find(line);
    return found == use.checking.end() ? 0 : found->second;
}

PortCheck CheckPortBeside(const PortName& name) {
    // Worked out before locking, since resolving a device's symlinks goes to the file system.
    const std::string line = LineOf(name);
    LineUse& use = Use();
    {
        const std::lock_guard lock(use.mutex);
        if (use.claimed.count(line) > 0) {
            PortCheck held;
            held.device = name.target;
            held.state = PortState::Busy;
            held.holderPid = ThisProcessId();
            return held;
        }
        // Done under the same lock as the test above, so a claim is either seen there or finds
        // this count and waits for it.
        ++use.checking[line];
    }
    // Runs on this thread during the connect and takes the mutex itself, so the check below must
    // be made with the mutex free.
    SetThreadGatewayStopCheck([&use, line] {
        const std::lock_guard lock(use.mutex);
        return use.claimed.count(line) > 0;
    });
    PortCheck check = RowOf(name.kind).check(name);
    // Removed at once, or later connects of this thread would be given up whenever this line is
    // claimed.
    SetThreadGatewayStopCheck(nullptr);
    {
        const std::lock_guard lock(use.mutex);
        if (--use.checking[line] <= 0) use.checking.erase(line);
        // Given up for the link, which has the line now.
        if (use.claimed.count(line) > 0) {
            check = PortCheck{};
            check.device = name.target;
            check.state = PortState::Busy;
            check.holderPid = ThisProcessId();
        }
    }
    // Wakes all waiters, since they may be waiting for different lines and waking one could pick
    // the wrong one.
    use.changed.notify_all();
    return check;
}

std::string LineOf(const PortName& name) {
    if (const std::optional<GatewayAddress> gateway = ParseGateway(name.target)) {
        std::string host = gateway->host;
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return "gateway " + host + ":" + std::to_string(gateway->port);
    }
    if (name.kind == PortKind::Device) {
        std::error_code error;
        // The error_code form does not throw; a path that cannot be resolved, such as an unplugged
        // device, keeps its written spelling.
        const std::filesystem::path real = std::filesystem::canonical(name.target, error);
        return "device " + (error ? name.target : real.string());
    }
    return "backend " + name.target;
}

std::string DescribePortCheck(const PortCheck& check) {
    const std::string& device = check.device;
    switch (check.state) {
        case PortState::Ready:
            return IsGatewayTarget(device) ? "ready: the gateway accepts a connection" : "ready";
        case PortState::NoDevice:
            if (device.empty()) return "no such port";
            if (!check.detail.empty()) return check.detail;
            // Reached by a COM port mapped to a malformed gateway address: it was parsed as a
            // backend, whose check gives no detail, so the reason is found again here.
            if (std::string why; IsGatewayTarget(device) && !ParseGateway(device, &why)) return why;
            if (!IsDevicePath(device))
                return "no such device: '" + device +
                       "' is neither a device path nor a backend of this program";
            if (IsNoHardwareError(check.error))
                return "no such device: no serial hardware answers at " + device;
            return "no such device";
        case PortState::PermissionDenied:
            if (check.group.empty()) return "permission denied";
            // Comes before groupMayOpen, because an account already listed in the group needs a
            // new login, not another entry.
            if (check.inGroupNotSession)
                return "permission denied: the account was added to group '" + check.group +
                       "', which owns " + device + ", after this login: log out and in again";
            if (check.groupMayOpen)
                return "permission denied: the account must be in group '" + check.group +
                       "', which owns " + device;
            return "permission denied: only user '" + check.owner + "' may open " + device;
        case PortState::Busy:
            // A holderPid of 0 means the holder is unknown and falls through to the last wording.
            if (check.holderPid == ThisProcessId()) return "in use by this program";
            if (check.holderPid > 0)
                return "in use by another program (" +
                       (check.holderName.empty() ? std::string() : check.holderName + ", ") +
                       "pid " + std::to_string(check.holderPid) + ")";
            return "in use by another program";
        case PortState::NotSerial:
            return "not a serial device";
        case PortState::Unreachable: {
            const std::optional<GatewayAddress> gateway = ParseGateway(device);
            std::string reason = check.detail;
            // Whole seconds by integer division: 2000 ms reads "no answer within 2 s".
            if (reason.empty() && check.error == ETIMEDOUT)
                reason = "no answer within " + std::to_string(kConnectTimeoutMs / 1000) + " s";
            if (reason.empty())
                reason = check.error ? std::strerror(check.error) : "no reason given";
            // The reason follows a colon, so "Connection refused" becomes "connection refused".
            if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
            return "cannot connect to " + (gateway ? gateway->Where() : device) + ": " + reason;
        }
        case PortState::Failed:
            break;
    }
    if (check.error == 0) return "cannot be opened";
    return SystemErrorText(check.error);
}

// The older names by port number, each over the parser.

std::string PortMapping(int port) {
    // Empty for a port number out of range.
    return ComPort(port).target;
}

std::unique_ptr<Transport> OpenSerialPort(int port) {
    return OpenPort(ComPort(port));
}

PortCheck CheckPort(int port) {
    return CheckPort(ComPort(port));
}

// The older factory takes only the port number, which is -1 when the backend is opened by its own
// name and not through a COM port.
void RegisterSerialBackend(const std::string& name, SerialBackendFactory factory) {
    RegisterBackend(
        name, [factory = std::move(factory)](const PortName& port) { return factory(port.com); });
}

void UnregisterSerialBackend(const std::string& name) {
    UnregisterBackend(name);
}

}  // namespace platform
