// The gateways' sockets on POSIX systems.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Socket.h"

namespace platform::net {

namespace {

// "Connection reset by peer" as the middle of a sentence: "connection reset by peer".
std::string Lowered(const char* text) {
    // Copied at once, since a later strerror may reuse its buffer; only a leading ASCII capital
    // changes.
    std::string lowered = text;
    if (!lowered.empty() && lowered[0] >= 'A' && lowered[0] <= 'Z')
        lowered[0] = static_cast<char>(lowered[0] - 'A' + 'a');
    return lowered;
}

int Fd(Socket socket) {
    return static_cast<int>(socket);
}

}  // namespace

LookupResult Lookup(const std::string& host, std::uint16_t port, bool numericOnly,
                    std::vector<Address>& found, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as digits, so no service name is looked up.
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* list = nullptr;
    const int failed = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    // Not a failure: `error` stays untouched, and the caller can ask again with numericOnly false.
    if (failed == EAI_NONAME && numericOnly) return LookupResult::NotNumeric;
    if (failed != 0) {
        // EAI_SYSTEM leaves the reason in errno; the other codes are getaddrinfo's own and have
        // their own texts.
        error = failed == EAI_SYSTEM ? Lowered(std::strerror(errno)) : gai_strerror(failed);
        return LookupResult::Failed;
    }
    // The socket addresses are copied out byte by byte, so the list can be freed straight after.
    found = AddressesOf(list);
    freeaddrinfo(list);
    return LookupResult::Found;
}

Socket StartConnect(const Address& address, bool& pending, std::string& error) {
    pending = false;
    // Non-blocking from creation, so connect returns instead of waiting; close-on-exec keeps the
    // descriptor out of programs started later.
    const int fd =
        socket(address.family, address.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) {
        error = Lowered(std::strerror(errno));
        return kNoSocket;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                static_cast<socklen_t>(address.bytes.size())) == 0)
        return fd;
    if (errno == EINPROGRESS) {
        pending = true;
        return fd;
    }
    // The reason is taken before close, which may overwrite errno.
    error = Lowered(std::strerror(errno));
    close(fd);
    return kNoSocket;
}

std::string ConnectOutcome(Socket socket) {
    int error = 0;
    socklen_t size = sizeof error;
    // Reading SO_ERROR also clears it, so a second call would report success. It is 0 while the
    // connect is still under way too, hence the wait for writability first.
    if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return error == 0 ? std::string() : Lowered(std::strerror(error));
}

Readiness WaitFor(Socket socket, bool writable, int ms) {
    pollfd p{Fd(socket), static_cast<short>(writable ? POLLOUT : POLLIN), 0};
    const int ready = poll(&p, 1, ms);
    // An error or hang-up also counts as ready: the next send, receive or ConnectOutcome then
    // tells what happened.
    if (ready > 0) return Readiness::Ready;
    // A signal ends the wait early as NotYet, so a caller with a deadline must keep its own clock.
    if (ready < 0 && errno != EINTR) return Readiness::Failed;
    return Readiness::NotYet;
}

Io Send(Socket socket, const std::uint8_t* data, std::size_t length, std::size_t& moved,
        std::string& error) {
    moved = 0;
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and by default
        // end the process. Done may be partial: with 1000 bytes given and room for 400, `moved` is
        // 400 and the rest is the caller's to send.
        const ssize_t n = send(Fd(socket), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            moved = static_cast<std::size_t>(n);
            return Io::Done;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
        error = Lowered(std::strerror(errno));
        return Io::Failed;
    }
}

Io Receive(Socket socket, std::uint8_t* data, std::size_t length, std::size_t& moved,
           std::string& error) {
    moved = 0;
    for (;;) {
        const ssize_t n = recv(Fd(socket), data, length, MSG_DONTWAIT);
        if (n > 0) {
            moved = static_cast<std::size_t>(n);
            return Io::Done;
        }
        // A zero length would also give 0 here and read as Closed, so ask for at least one byte.
        if (n == 0) return Io::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WouldBlock;
        error = Lowered(std::strerror(errno));
        return Io::Failed;
    }
}

void SetNoDelay(Socket socket) {
    const int on = 1;
    setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void QuickAck(Socket socket) {
#ifdef TCP_QUICKACK
    const int on = 1;
    setsockopt(Fd(socket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
    (void)socket;
#endif
}

void Close(Socket socket) {
    if (socket != kNoSocket) close(Fd(socket));
}

}  // namespace platform::net
