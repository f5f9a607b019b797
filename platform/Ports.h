// The one reading of what an operator writes to name a port, and the one way to open or check
// what it names, whatever transport that is. The windows' port list, the command line's
// --list-ports and the companion's --port all go through here.
//
//   COM1 .. COM8   the environment variable HT527X_COM1 .. HT527X_COM8 when set, else
//                  /dev/ttyS0 .. /dev/ttyS7; that value is read as one of the forms below
//   /dev/ttyUSB0   a serial device node: any path from the root
//   sim            a backend registered in this process under that name
//   tcp://HOST:PORT, mbtcp://HOST:PORT, rfc2217://HOST:PORT
//                  a network gateway to the display's line (Gateway.h)
//
// On Windows COM1 .. COM256 lead to \\.\COM1 .. \\.\COM256 unless mapped the same way, and a
// device path is \\.\NAME (or a COMn name, as a mapping's value); see platform/Serial.h.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Transport.h"

namespace platform {

// Number of ports the operator can pick: COM1..COM8.
inline constexpr int kPortCount = 8;

// The transport a name leads to.
enum class PortKind {
    Device,   // a serial device node, through termios
    Backend,  // a transport registered in this process under a name (RegisterBackend)
    Tcp,        // tcp://HOST:PORT: RTU frames over TCP, unchanged
    ModbusTcp,  // mbtcp://HOST:PORT: Modbus TCP to a gateway
    Rfc2217,    // rfc2217://HOST:PORT: a serial server whose line the PC sets (RFC 2217)
};

struct PortName {
    std::string written;  // as the operator wrote it: "COM1", "/dev/ttyUSB0", "sim"
    int com = -1;         // 0..7 when written as COM1..COM8
    PortKind kind = PortKind::Device;
    std::string target;  // what it leads to: a device path or a backend name

    // The port as messages name it: "COM1 (/dev/ttyUSB0)", or "/dev/ttyUSB0" when the path
    // itself was written.
    std::string Label() const;
};

// What `written` names; nullopt when it names no port, and then `refusal` (when given) says
// what a port may be: "COM1 .. COM8, a device path, tcp://HOST:PORT, mbtcp://HOST:PORT,
// rfc2217://HOST:PORT or sim,
// not 'xyz'" (the registered backends by name), or what is wrong with a gateway's address. COM1..COM8 may be written in any case. A COM port always parses, even when
// its mapping is neither a device path nor a registered backend: that mapping is taken as a
// backend's name, and the port's check then says why it cannot be opened.
std::optional<PortName> ParsePort(const std::string& written, std::string* refusal = nullptr);

// n - 1 when `written` is COMn in any case, n from 1 up to MostComPorts() (COM8 on Linux,
// COM256 on Windows), without leading zeros; else -1.
int ComNumberOf(const std::string& written);

// Port 0..7 as ParsePort reads "COM1".."COM8". Outside 0..7 a name that leads nowhere: its
// check and its open say "no such port".
PortName ComPort(int port);

// The environment variable that maps port 0..7: HT527X_COM1 .. HT527X_COM8.
std::string MappingVariable(int port);

// A transport made in this process (e.g. "sim", the simulated display), named as a mapping
// value or directly. The factory is given the name it is opened under; the description says
// what it is ("the simulated display inside this program"), in the check's detail.
using BackendFactory = std::function<std::unique_ptr<Transport>(const PortName& name)>;
void RegisterBackend(const std::string& name, BackendFactory factory,
                     std::string description = {});
void UnregisterBackend(const std::string& name);

// Why a port can or cannot be opened, in the terms an operator can act on.
enum class PortState {
    Ready,             // opens
    NoDevice,          // no such device node, no hardware behind it, or no such backend
    PermissionDenied,  // the account may not open the device
    Busy,              // another program (or another copy of this one) holds it
    NotSerial,         // the path is no terminal
    Unreachable,       // a gateway accepts no connection; `error` or `detail` says why
    Failed,            // any other reason; `error` holds the system's
};

struct PortCheck {
    std::string device;  // what the port leads to: a path or a backend name
    PortState state = PortState::Failed;
    int error = 0;                   // errno of the call that failed; 0 without one
    std::string group;               // PermissionDenied: the group owning the device
    std::string owner;               // PermissionDenied: the user owning the device
    bool groupMayOpen = false;       // PermissionDenied: the group has read and write
    bool inGroupNotSession = false;  // PermissionDenied: listed in the group, yet this
                                     // process does not have it (no new login since)
    int holderPid = 0;               // Busy: who holds the lock, when the kernel says
    std::string holderName;          // Busy: that process's name
    std::string detail;              // a gateway's address that is no address, a name not
                                     // found: the words to say; a backend's description
};

// Opens what `name` leads to, a device exclusively; nullptr when it cannot be opened, and then
// one line on standard error names the port (Label), and the reason:
// "ht527x: cannot open COM1 (/dev/ttyUSB0): permission denied: ...".
std::unique_ptr<Transport> OpenPort(const PortName& name);
// The same, saying nothing: why it failed is in `why`, for the caller to say where it belongs
// (the row of one display among many).
std::unique_ptr<Transport> OpenPort(const PortName& name, PortCheck& why);

// The line a port reaches, for telling which displays share one: the same device (symlinks
// resolved, so COM3 mapped to /dev/ttyUSB0 is /dev/ttyUSB0), the same gateway host and port
// (whichever protocol), or the same backend.
std::string LineOf(const PortName& name);

// Why the last OpenPort that failed did fail (state Failed before any has).
PortCheck LastOpenFailure();

// Tries what `name` leads to as OpenPort would and closes it again at once, without taking the
// device over (no TIOCEXCL). A backend is Ready when it is registered; a gateway when it
// accepts a connection now (which may take up to its connect bound). A port this very
// program holds open reads as Busy with holderPid == getpid().
PortCheck CheckPort(const PortName& name);

// The lines this program's own link holds (LineOf): claimed before it opens a port, released
// once it has closed it. ClaimLine waits for a CheckPortBeside of that line still under way,
// and makes a gateway's connect of one give up at once.
void ClaimLine(const std::string& line);
void ReleaseLine(const std::string& line);
// CheckPort for a thread beside the windows: a line the link has claimed is not touched (it
// reads as Busy, held by this program), so that a check never makes the link's open fail on the
// exclusive lock nor takes the one connection a gateway serves. A backend is checked by
// CheckPort on the thread that registers backends, not here.
PortCheck CheckPortBeside(const PortName& name);
// How many CheckPortBeside of that line are under way now.
int ChecksUnderWay(const std::string& line);

// The check in plain words, one line without a full stop: "ready", "no such device",
// "permission denied: the account must be in group 'dialout', which owns /dev/ttyUSB0",
// "in use by another program (minicom, pid 812)".
std::string DescribePortCheck(const PortCheck& check);

}  // namespace platform
