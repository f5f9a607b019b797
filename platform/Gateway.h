// Displays behind an Ethernet-to-RS-485 gateway, named like any port:
//
//   tcp://HOST:PORT     a transparent serial server: the display's RTU frames, CRC included,
//                       carried over one TCP connection unchanged
//   mbtcp://HOST:PORT   a Modbus TCP gateway: each request goes out as the 7-byte MBAP header
//                       (transaction id, protocol 0, length, unit id = the display's address)
//                       and the PDU; a reply counts only with the request's transaction id
//   rfc2217://HOST:PORT a serial server speaking Telnet with the COM-PORT-OPTION (RFC 2217):
//                       the RTU frames as Telnet data in binary mode (0xFF doubled), and the
//                       line's speed, data size, parity and stop bits set by the PC, each
//                       confirmed by the server, and its buffers purged where a port's are
//
// Both present RTU frames upward, so the link core above does not know which it drives: over
// Modbus TCP a request's CRC is checked and left off, and a reply comes up with its CRC
// computed. Framing, speed and RTS belong to the gateway's serial side and are not applied
// (Capabilities(): no line settings, no RTS), except through an RFC 2217 server, whose line
// follows the PC's settings (RTS stays the server's: its RS-485 mode drives the direction). The connection has TCP_NODELAY, its connect (the lookup of the
// host's name included) is bounded to kConnectTimeoutMs, and a dropped connection fails the exchange it breaks (one line on
// standard error) and is made again by the next write. HOST is a name, an IPv4 address or an
// IPv6 address in brackets; PORT 1..65535 in decimal; both parsed strictly, never by a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Ports.h"
#include "platform/Transport.h"

namespace platform {

inline constexpr int kConnectTimeoutMs = 2000;

enum class GatewayProtocol { RtuOverTcp, ModbusTcp, Rfc2217 };

struct GatewayAddress {
    GatewayProtocol protocol = GatewayProtocol::RtuOverTcp;
    std::string host;  // without brackets
    std::uint16_t port = 0;
    // "192.0.2.7 port 4001"
    std::string Where() const;
};

// True when `target` is written as a gateway (begins with tcp://, mbtcp:// or rfc2217://), well
// formed or not.
bool IsGatewayTarget(const std::string& target);

// The gateway `target` names; nullopt when it is no well-formed gateway address, and then
// `why` (when given) says what is wrong: "tcp://HOST:PORT needs a port 1 .. 65535".
std::optional<GatewayAddress> ParseGateway(const std::string& target, std::string* why = nullptr);

// Connects to the gateway (bounded); nullptr when it cannot, and then `why` says why
// (state Unreachable: the system's reason in `error`, or `detail` for a name not found).
std::unique_ptr<Transport> OpenGateway(const std::string& target, PortCheck* why);

// Whether the gateway accepts a connection now: connects and closes again.
PortCheck CheckGateway(const std::string& target);

// Asked every few milliseconds while a gateway's name is looked up or its connect waits; true
// gives the connect up ("stopped"). None by default. Set once, before any connect.
void SetGatewayStopCheck(std::function<bool()> stop);
// The same for the connects of the calling thread alone, beside the process-wide one.
void SetThreadGatewayStopCheck(std::function<bool()> stop);

}  // namespace platform
