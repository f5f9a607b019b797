/*
 * Turns a port number into an open port, or into a state and a sentence saying why there is none.
 * PortMapping gives the target; CheckWithoutDevice settles backend names and unknown ports by
 * itself, while a path starting with '/' goes on to the device calls. OpenSerialPort and CheckPort
 * share that first step, so both read a mapping alike. A failed open is kept in lastFailure and
 * printed, in the words DescribePortCheck finds for it.
 */
#include "platform/Serial.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Built on first use, so a backend may register even from another file's static initialiser.
// failureMutex does not cover this map: registration must not overlap an open or a check.
std::map<std::string, SerialBackendFactory>& Backends() {
    static std::map<std::string, SerialBackendFactory> backends;
    return backends;
}

std::mutex failureMutex;
PortCheck lastFailure;

bool IsDevicePath(const std::string& target) {
    return !target.empty() && target.front() == '/';
}

// Fills `check` for a port whose mapping is no device path (a backend name, or nothing) and
// answers true; false when the device itself has to be tried.
bool CheckWithoutDevice(int port, PortCheck& check) {
    check = PortCheck{};
    check.device = PortMapping(port);
    if (check.device.empty() || !IsDevicePath(check.device)) {
        check.state = Backends().count(check.device) ? PortState::Ready : PortState::NoDevice;
        return true;
    }
    return false;
}

std::string PortName(int port) {
    return "COM" + std::to_string(port + 1);
}

}  // namespace

std::string PortMapping(int port) {
    // The empty answer for a port out of range ends as NoDevice and is described as "no such
    // port".
    if (port < 0 || port >= kPortCount) return {};
    const std::string variable = "HT527X_COM" + std::to_string(port + 1);
    // A variable set to nothing counts as unset. Port 2 reads HT527X_COM3 and falls back to
    // /dev/ttyS2.
    if (const char* value = std::getenv(variable.c_str()); value && *value) return value;
    return "/dev/ttyS" + std::to_string(port);
}

void RegisterSerialBackend(const std::string& name, SerialBackendFactory factory) {
    // A second registration under the same name replaces the first. A name starting with '/' would
    // never be looked up here, since such a mapping is taken for a device path.
    Backends()[name] = std::move(factory);
}

void UnregisterSerialBackend(const std::string& name) {
    Backends().erase(name);
}

std::unique_ptr<SerialPort> OpenSerialPort(int port) {
    PortCheck why;
    std::unique_ptr<SerialPort> opened;
    if (!CheckWithoutDevice(port, why)) {
        opened = OpenSerialDevice(why.device, &why);
    } else if (why.state == PortState::Ready) {
        // The Ready state shows that the entry exists; for an unknown name, [] would insert an
        // empty factory, and calling that throws.
        opened = Backends()[why.device](port);
        // Without this the state would still be Ready from the lookup, and the message would give
        // "ready" as the reason for the failure.
        if (!opened) why.state = PortState::Failed;
    }
    if (opened) return opened;
    {
        // The lock covers only the copy and is released before the message is written, so a slow
        // stderr never holds up LastOpenFailure.
        std::lock_guard lock(failureMutex);
        lastFailure = why;
    }
    // The operator's one clue when a window stays silent about a port it cannot open.
    std::string where = PortName(port);
    if (!why.device.empty()) where += " (" + why.device + ")";
    std::fprintf(stderr, "%s: cannot open %s: %s\n", program_invocation_short_name, where.c_str(),
                 DescribePortCheck(why).c_str());
    return nullptr;
}

// Returns a copy, so a later failure cannot change it in the caller's hands. A successful open
// does not clear the record: it tells about the latest open only right after that open returned
// nullptr.
PortCheck LastOpenFailure() {
    std::lock_guard lock(failureMutex);
    return lastFailure;
}

PortCheck CheckPort(int port) {
    PortCheck check;
    // A backend is only looked up, not started, so Ready here does not promise that its factory
    // will deliver a port.
    if (CheckWithoutDevice(port, check)) return check;
    return CheckDevice(check.device);
}

// The same error number means different things at different steps: EINVAL is NotSerial when
// reading the terminal settings but Ready when reading the modem lines, and EIO is NoDevice at
// both of those steps but Failed at the open itself.
PortState StateAfterFailure(OpenStep step, int error) {
    const bool gone = error == ENOENT || error == ENXIO || error == ENODEV;
    switch (step) {
        case OpenStep::Open:
            if (gone || error == ENOTDIR) return PortState::NoDevice;
            if (error == EACCES || error == EPERM) return PortState::PermissionDenied;
            if (error == EBUSY) return PortState::Busy;  // TIOCEXCL of another program
            return PortState::Failed;
        case OpenStep::Terminal:
            if (error == ENOTTY || error == EINVAL) return PortState::NotSerial;
            if (gone || error == EIO) return PortState::NoDevice;
            return PortState::Failed;
        case OpenStep::Lock:
            return error == EWOULDBLOCK ? PortState::Busy : PortState::Failed;
        case OpenStep::Lines:
            // A device without modem lines (a pty) is no failure.
            if (gone || error == EIO) return PortState::NoDevice;
            return PortState::Ready;
    }
    return PortState::Failed;
}

std::string DescribePortCheck(const PortCheck& check) {
    const std::string& device = check.device;
    switch (check.state) {
        case PortState::Ready:
            return "ready";
        case PortState::NoDevice:
            if (device.empty()) return "no such port";
            if (!IsDevicePath(device))
                return "no such device: '" + device +
                       "' is neither a device path nor a backend of this program";
            if (check.error == EIO)
                return "no such device: no serial hardware answers at " + device;
            return "no such device";
        case PortState::PermissionDenied:
            if (check.group.empty()) return "permission denied";
            // Has to come before the groupMayOpen test, which also holds in this case and would
            // tell the operator to join a group the account is already in.
            if (check.inGroupNotSession)
                return "permission denied: the account was added to group '" + check.group +
                       "', which owns " + device + ", after this login: log out and in again";
            if (check.groupMayOpen)
                return "permission denied: the account must be in group '" + check.group +
                       "', which owns " + device;
            return "permission denied: only user '" + check.owner + "' may open " + device;
        case PortState::Busy:
            // The lock's holder can be this very process, when it opens or checks a port it
            // already has open.
            if (check.holderPid == getpid()) return "in use by this program";
            // Without a known name only the number is shown: "(pid 812)" instead of "(name, pid
            // 812)".
            if (check.holderPid > 0)
                return "in use by another program (" +
                       (check.holderName.empty() ? std::string() : check.holderName + ", ") +
                       "pid " + std::to_string(check.holderPid) + ")";
            return "in use by another program";
        case PortState::NotSerial:
            return "not a serial device";
        case PortState::Failed:
            break;
    }
    // No system error was recorded, so strerror would have nothing useful to say.
    if (check.error == 0) return "cannot be opened";
    std::string reason = std::strerror(check.error);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
    return reason;
}

}  // namespace platform
