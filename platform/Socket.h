// The system's TCP sockets, as little of them as the gateways need: one file per system (POSIX
// sockets in SocketPosix.cpp, Winsock in SocketWin32.cpp), so that everything above (the
// gateways' framing, reconnects and waits, in Gateway.cpp) is written once for both.
//
// Every socket is non-blocking; no call here waits longer than it is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// One address a host resolves to, as the system gives it.
struct Address {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    std::vector<unsigned char> bytes;  // the sockaddr
};

enum class LookupResult {
    Found,
    NotNumeric,  // asked for an address as written, and the host is none: look the name up
    Failed,      // `error` says why
};
// The addresses of host and port (a stream socket each); with numericOnly, only an address as
// written is taken.
LookupResult Lookup(const std::string& host, std::uint16_t port, bool numericOnly,
                    std::vector<Address>& found, std::string& error);

// The addresses of a system's addrinfo list (both systems' lists have the same fields).
template <typename AddrInfo>
std::vector<Address> AddressesOf(const AddrInfo* list) {
    std::vector<Address> found;
    for (const AddrInfo* a = list; a; a = a->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(a->ai_addr);
        found.push_back({a->ai_family, a->ai_socktype, a->ai_protocol,
                         std::vector<unsigned char>(bytes, bytes + a->ai_addrlen)});
    }
    return found;
}

// Starts a non-blocking connect to address: the socket, and `pending` while the connect is
// still under way (wait until it is writable, then ask ConnectOutcome); kNoSocket with `error`
// when it failed at once.
Socket StartConnect(const Address& address, bool& pending, std::string& error);
// How a pending connect ended: "" when connected, else the system's reason.
std::string ConnectOutcome(Socket socket);

enum class Readiness { Ready, NotYet, Failed };
// Waits at most `ms` for the socket to be readable (or writable).
Readiness WaitFor(Socket socket, bool writable, int ms);

enum class Io { Done, WouldBlock, Closed, Failed };
// Sends or takes what can go or has come now, never waiting: the bytes moved in `moved`;
// Closed when the peer has closed; Failed with the system's reason in `error`.
Io Send(Socket socket, const std::uint8_t* data, std::size_t length, std::size_t& moved,
        std::string& error);
Io Receive(Socket socket, std::uint8_t* data, std::size_t length, std::size_t& moved,
           std::string& error);

// No small request held back for the previous one's acknowledgement (TCP_NODELAY).
void SetNoDelay(Socket socket);
// Acknowledges what has come at once, where the system can (TCP_QUICKACK on Linux); the system
// turns it off again by itself, so it is asked for after every receipt.
void QuickAck(Socket socket);
void Close(Socket socket);

}  // namespace platform::net
