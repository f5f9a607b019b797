#include "platform/Gateway.h"

// The sockets are POSIX ones; the Windows build parses gateway names alike but has no
// connection to offer yet (Winsock would be its own file).
#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr const char* kRtuScheme = "tcp://";
constexpr const char* kModbusTcpScheme = "mbtcp://";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool IsIpv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

#ifndef _WIN32
// CRC-16/MODBUS of a frame, the byte sent first in the low half. The link core has the
// table-driven one; this layer sits below it and needs it only to take the CRC off and put it
// back on at the Modbus TCP boundary.
std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits up to the deadline for `events` on fd; false on time-out or failure.
bool WaitFor(int fd, short events, std::int64_t deadlineMs) {
    for (;;) {
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// A connected, non-blocking socket with TCP_NODELAY, tried address by address within
// kConnectTimeoutMs in all; -1 with `why` filled in when none connects.
int Connect(const GatewayAddress& address, PortCheck& why) {
    why.state = PortState::Unreachable;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (const int failed = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found)) {
        why.detail = failed == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failed);
        return -1;
    }
    const std::int64_t deadline = NowMs() + kConnectTimeoutMs;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why.error = errno;
            continue;
        }
        bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            connected = error == 0;
            errno = error;
        }
        if (!connected) {
            why.error = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    // Without it the kernel holds a short request back for the previous one's acknowledgement,
    // about 30 ms through a bridge: enough to make a scan name the wrong line.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    why.state = PortState::Ready;
    why.error = 0;
    return fd;
}

// Modbus TCP's header: transaction id, protocol id, length of what follows, unit id.
constexpr std::size_t kMbapLength = 7;
// The longest PDU Modbus allows, with the unit id the header's length counts as well.
constexpr std::size_t kMostFollowing = 254;
// Received bytes kept for the link at most; a peer that floods is cut back to this.
constexpr std::size_t kMostHeld = 64 * 1024;

class GatewayTransport final : public Transport {
  public:
    GatewayTransport(GatewayAddress address, std::string target, int fd)
        : address_(std::move(address)), target_(std::move(target)), fd_(fd) {}
    ~GatewayTransport() override {
        if (fd_ >= 0) close(fd_);
    }

    TransportCapabilities Capabilities() const override { return {false, false, false}; }
    bool Configure(const SerialSettings&) override { return true; }
    bool SetRts(bool) override { return true; }
    bool WaitTransmitted() override { return fd_ >= 0; }

    long Write(const std::uint8_t* data, std::size_t length) override {
        if (fd_ < 0 && !Reconnect()) return -1;
        std::vector<std::uint8_t> bytes;
        if (address_.protocol == GatewayProtocol::RtuOverTcp) {
            bytes.assign(data, data + length);
        } else {
            // An RTU frame: address, PDU, CRC (low byte first). Only a whole one can go out.
            if (length < 4 || length - 2 > kMostFollowing ||
                FrameCrc(data, length - 2) !=
                    (data[length - 2] | static_cast<std::uint16_t>(data[length - 1] << 8)))
                return -1;
            ++transaction_;
            const std::size_t following = length - 2;  // unit id and PDU
            bytes = {static_cast<std::uint8_t>(transaction_ >> 8),
                     static_cast<std::uint8_t>(transaction_),
                     0,
                     0,
                     static_cast<std::uint8_t>(following >> 8),
                     static_cast<std::uint8_t>(following)};
            bytes.insert(bytes.end(), data, data + length - 2);
            awaiting_ = true;
        }
        if (!SendAll(bytes)) return -1;
        return static_cast<long>(length);
    }

    long BytesWaiting() override {
        Pump();
        return static_cast<long>(held_.size());
    }

    bool ConnectionLost() override {
        Pump();
        return fd_ < 0;
    }

    long Read(std::uint8_t* data, std::size_t length) override {
        Pump();
        const std::size_t n = std::min(length, held_.size());
        std::copy_n(held_.begin(), n, data);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<long>(n);
    }

    bool Purge(bool input, bool) override {
        if (input) {
            Pump();
            // Over Modbus TCP a header half read stays: the stream must stay in step.
            held_.clear();
            awaiting_ = false;
        }
        return true;
    }

  private:
    bool Reconnect() {
        PortCheck why;
        why.device = target_;
        fd_ = Connect(address_, why);
        if (fd_ >= 0) {
            inbound_.clear();
            return true;
        }
        std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, target_.c_str(),
                     DescribePortCheck(why).c_str());
        return false;
    }

    void Drop(const std::string& reason) {
        if (fd_ < 0) return;
        close(fd_);
        fd_ = -1;
        awaiting_ = false;
        std::fprintf(stderr, "%s: connection to %s dropped: %s; the next exchange connects again\n",
                     program_invocation_short_name, address_.Where().c_str(), reason.c_str());
    }

    bool SendAll(const std::vector<std::uint8_t>& bytes) {
        const std::int64_t deadline = NowMs() + kConnectTimeoutMs;
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n =
                send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN && WaitFor(fd_, POLLOUT, deadline)) continue;
            Drop(errno == ETIMEDOUT || errno == EAGAIN ? "the gateway takes no more data"
                                                       : std::strerror(errno));
            return false;
        }
        return true;
    }

    // Takes whatever the connection has delivered, never waiting.
    void Pump() {
        while (fd_ >= 0) {
            std::uint8_t buffer[1024];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                if (address_.protocol == GatewayProtocol::RtuOverTcp)
                    held_.insert(held_.end(), buffer, buffer + n);
                else
                    TakeAdus(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            Drop(n == 0 ? "closed by the gateway" : std::strerror(errno));
        }
        if (held_.size() > kMostHeld)
            held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(kMostHeld));
    }

    // Cuts Modbus TCP replies out of the stream; the one answering the request awaited comes up
    // as an RTU frame, anything else (an earlier request's, another protocol's) is dropped.
    void TakeAdus(const std::uint8_t* data, std::size_t length) {
        inbound_.insert(inbound_.end(), data, data + length);
        while (inbound_.size() >= kMbapLength) {
            const std::size_t following = (std::size_t{inbound_[4]} << 8) | inbound_[5];
            if (following < 2 || following > kMostFollowing) {
                Drop("what came is no Modbus TCP");
                inbound_.clear();
                return;
            }
            if (inbound_.size() < 6 + following) return;
            const std::uint16_t transaction =
                static_cast<std::uint16_t>((inbound_[0] << 8) | inbound_[1]);
            const bool modbus = inbound_[2] == 0 && inbound_[3] == 0;
            if (awaiting_ && modbus && transaction == transaction_) {
                const std::size_t start = held_.size();
                held_.insert(held_.end(), inbound_.begin() + 6,
                             inbound_.begin() + 6 + static_cast<std::ptrdiff_t>(following));
                const std::uint16_t crc = FrameCrc(held_.data() + start, following);
                held_.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                held_.push_back(static_cast<std::uint8_t>(crc >> 8));
                awaiting_ = false;
            }
            inbound_.erase(inbound_.begin(),
                           inbound_.begin() + 6 + static_cast<std::ptrdiff_t>(following));
        }
    }

    GatewayAddress address_;
    std::string target_;
    int fd_;
    std::uint16_t transaction_ = 0;
    bool awaiting_ = false;
    std::vector<std::uint8_t> inbound_;  // Modbus TCP bytes not yet a whole reply
    std::vector<std::uint8_t> held_;     // RTU bytes for the link
};

#endif  // _WIN32

}  // namespace

std::string GatewayAddress::Where() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + " port " + std::to_string(port);
}

bool IsGatewayTarget(const std::string& target) {
    return StartsWith(target, kRtuScheme) || StartsWith(target, kModbusTcpScheme);
}

std::optional<GatewayAddress> ParseGateway(const std::string& target, std::string* why) {
    GatewayAddress address;
    std::string rest;
    if (StartsWith(target, kRtuScheme)) {
        rest = target.substr(std::strlen(kRtuScheme));
    } else if (StartsWith(target, kModbusTcpScheme)) {
        address.protocol = GatewayProtocol::ModbusTcp;
        rest = target.substr(std::strlen(kModbusTcpScheme));
    } else {
        if (why) *why = "a gateway is tcp://HOST:PORT or mbtcp://HOST:PORT";
        return std::nullopt;
    }
    const std::string form =
        address.protocol == GatewayProtocol::ModbusTcp ? "mbtcp://HOST:PORT" : "tcp://HOST:PORT";
    const auto refuse = [&](const std::string& problem) {
        if (why) *why = form + ": " + problem + ", not '" + target + "'";
        return std::nullopt;
    };
    std::size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return refuse("an IPv6 address is written in brackets, then :PORT");
        address.host = rest.substr(1, close - 1);
        if (address.host.empty() ||
            !std::all_of(address.host.begin(), address.host.end(), IsIpv6Character))
            return refuse("no IPv6 address in the brackets");
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return refuse("the port is missing");
        address.host = rest.substr(0, colon);
        if (address.host.empty() || address.host.size() > 253 ||
            !std::all_of(address.host.begin(), address.host.end(), IsHostCharacter) ||
            address.host.front() == '-' || address.host.front() == '.')
            return refuse("HOST is a name or an address (letters, digits, '-' and '.')");
    }
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return refuse("PORT is a number 1 .. 65535");
    const long number = std::stol(port);
    if (number < 1 || number > 65535) return refuse("PORT is a number 1 .. 65535");
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

std::unique_ptr<Transport> OpenGateway(const std::string& target, PortCheck* why) {
    PortCheck check;
    check.device = target;
    std::unique_ptr<Transport> opened;
    const std::optional<GatewayAddress> address = ParseGateway(target, &check.detail);
    if (!address) {
        check.state = PortState::NoDevice;
    } else {
#ifdef _WIN32
        check.state = PortState::Unreachable;
        check.detail = "gateways (tcp:// and mbtcp://) are not in the Windows build yet";
#else
        if (const int fd = Connect(*address, check); fd >= 0)
            opened = std::make_unique<GatewayTransport>(*address, target, fd);
#endif
    }
    if (why) *why = check;
    return opened;
}

PortCheck CheckGateway(const std::string& target) {
    PortCheck check;
    OpenGateway(target, &check);
    return check;
}

}  // namespace platform
