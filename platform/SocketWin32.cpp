// The gateways' sockets on Windows (Winsock 2).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/Process.h"
#include "platform/Socket.h"

namespace platform::net {

namespace {

// Winsock is started once, on first use, and stays for the process.
void Started() {
    // A thread that arrives while another is inside call_once waits for it to finish, so it cannot
    // reach getaddrinfo or socket while the start is still running.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

SOCKET Handle(Socket socket) {
    return static_cast<SOCKET>(socket);
}

std::string LastErrorText() {
    return SystemErrorText(WSAGetLastError());
}

}  // namespace

LookupResult Lookup(const std::string& host, std::uint16_t port, bool numericOnly,
                    std::vector<Address>& found, std::string& error) {
    Started();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name is looked up. With numericOnly a host name
    // is not resolved either: getaddrinfo answers EAI_NONAME at once.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    const int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    // Tested before the general failure, and error stays untouched: a host that is a name is an
    // answer here, not a fault.
    if (failed == EAI_NONAME && numericOnly) return LookupResult::NotNumeric;
    if (failed != 0) {
        error = SystemErrorText(failed);
        return LookupResult::Failed;
    }
    found = AddressesOf(list);
    freeaddrinfo(list);
    return LookupResult::Found;
}

// Ends in one of three ways: a socket with pending false (connected at once), a socket with
// pending true (wait for writable, then ask ConnectOutcome), or kNoSocket with error set.
Socket StartConnect(const Address& address, bool& pending, std::string& error) {
    Started();
    pending = false;
    const SOCKET s = socket(address.family, address.socktype, address.protocol);
    if (s == INVALID_SOCKET) {
        error = LastErrorText();
        return kNoSocket;
    }
    u_long nonBlocking = 1;
    // Must precede connect, which would otherwise block until the peer answers. The mode stays, so
    // send and recv can report WSAEWOULDBLOCK later.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    if (connect(s, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<int>(address.bytes.size())) == 0)
        return static_cast<Socket>(s);
    if (WSAGetLastError() == WSAEWOULDBLOCK) {
        pending = true;
        return static_cast<Socket>(s);
    }
    // The text is taken before closesocket, which may replace the thread's last error.
    error = LastErrorText();
    closesocket(s);
    return kNoSocket;
}

// Empty means no error is recorded, which is also so while the connect is still under way; ask
// once WaitFor has returned Ready.
std::string ConnectOutcome(Socket socket) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
        0)
        return LastErrorText();
    return error == 0 ? std::string() : SystemErrorText(error);
}

Readiness WaitFor(Socket socket, bool writable, int ms) {
    fd_set ready;
    fd_set failed;  // a connect that failed is told here, not as writable
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(Handle(socket), &ready);
    FD_SET(Handle(socket), &failed);
    // Split into seconds and microseconds: 2500 ms gives 2 and 500000.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    // Winsock ignores the first argument. A socket in the failed set counts in n too, so a refused
    // connect also returns Ready.
    const int n = select(0, writable ? nullptr : &ready, writable ? &ready : nullptr, &failed, &wait);
    if (n > 0) return Readiness::Ready;
    return n == 0 ? Readiness::NotYet : Readiness::Failed;
}

Io Send(Socket socket, const std::uint8_t* data, std::size_t length, std::size_t& moved,
        std::string& error) {
    moved = 0;
    const int n = send(Handle(socket), reinterpret_cast<const char*>(data), static_cast<int>(length), 0);
    if (n != SOCKET_ERROR) {
        // May be less than length; the caller has to send the rest itself.
        moved = static_cast<std::size_t>(n);
        return Io::Done;
    }
    if (WSAGetLastError() == WSAEWOULDBLOCK) return Io::WouldBlock;
    error = LastErrorText();
    return Io::Failed;
}

Io Receive(Socket socket, std::uint8_t* data, std::size_t length, std::size_t& moved,
           std::string& error) {
    moved = 0;
    const int n = recv(Handle(socket), reinterpret_cast<char*>(data), static_cast<int>(length), 0);
    if (n > 0) {
        moved = static_cast<std::size_t>(n);
        return Io::Done;
    }
    // Zero means the peer has ended its side in an orderly way, which is no error, so error is
    // left alone.
    if (n == 0) return Io::Closed;
    if (WSAGetLastError() == WSAEWOULDBLOCK) return Io::WouldBlock;
    error = LastErrorText();
    return Io::Failed;
}

void SetNoDelay(Socket socket) {
    // Turns off Nagle's algorithm, so a short frame does not wait for the acknowledgement of
    // earlier data.
    const BOOL on = TRUE;
    setsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

void QuickAck(Socket) {}

void Close(Socket socket) {
    // Accepts kNoSocket, so the result of a failed StartConnect can be passed on.
    if (socket != kNoSocket) closesocket(Handle(socket));
}

}  // namespace platform::net
