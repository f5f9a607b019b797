#include "platform/Gateway.h"

#include "platform/Clock.h"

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
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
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

// "Connection reset by peer" as the middle of a sentence: "connection reset by peer".
std::string Lowered(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Never destroyed: a check on a thread of its own may still be connecting as the program ends.
std::function<bool()>& StopCheck() {
    static auto* stop = new std::function<bool()>;
    return *stop;
}

thread_local std::function<bool()> threadStopCheck;

bool Stopping() {
    return (StopCheck() && StopCheck()()) || (threadStopCheck && threadStopCheck());
}

// How often a wait looks at the stop check.
constexpr std::int64_t kLookMs = 20;

// Waits up to the deadline for `events` on fd; false on time-out (ETIMEDOUT), a stop (EINTR)
// or failure.
bool WaitFor(int fd, short events, std::int64_t deadlineMs) {
    for (;;) {
        if (Stopping()) {
            errno = EINTR;
            return false;
        }
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min(left, kLookMs)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// The addresses of a host: an address as written at once, a name looked up on a thread of its
// own so that the lookup too ends at the deadline or a stop (the thread, left behind, frees
// what it finds). 0, or the getaddrinfo error (EAI_AGAIN on time-out, EAI_SYSTEM with errno
// EINTR on a stop).
int Resolve(const GatewayAddress& address, std::int64_t deadlineMs, addrinfo** found) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    const std::string service = std::to_string(address.port);
    const int numeric = getaddrinfo(address.host.c_str(), service.c_str(), &hints, found);
    if (numeric != EAI_NONAME) return numeric;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        int result = 0;
        int error = 0;
        addrinfo* found = nullptr;
    };
    const auto lookup = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV;
    std::thread([lookup, hints, host = address.host, service] {
        addrinfo* result = nullptr;
        const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        const int error = errno;
        const std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (result) freeaddrinfo(result);
            return;
        }
        lookup->result = failed;
        lookup->error = error;
        lookup->found = result;
        lookup->finished = true;
        lookup->done.notify_one();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0 || Stopping()) {
            lookup->abandoned = true;
            errno = left <= 0 ? ETIMEDOUT : EINTR;
            return left <= 0 ? EAI_AGAIN : EAI_SYSTEM;
        }
        lookup->done.wait_for(lock, std::chrono::milliseconds(std::min(left, kLookMs)));
    }
    *found = lookup->found;
    errno = lookup->error;
    return lookup->result;
}

// A connected, non-blocking socket with TCP_NODELAY, tried address by address within
// kConnectTimeoutMs in all; -1 with `why` filled in when none connects.
int Connect(const GatewayAddress& address, PortCheck& why) {
    why.state = PortState::Unreachable;
    const std::int64_t deadline = NowMs() + kConnectTimeoutMs;
    addrinfo* found = nullptr;
    if (const int failed = Resolve(address, deadline, &found)) {
        if (failed == EAI_AGAIN && errno == ETIMEDOUT)
            why.detail = "the name " + address.host + " was not found within " +
                         std::to_string(kConnectTimeoutMs / 1000) + " s";
        else if (failed == EAI_SYSTEM && errno == EINTR)
            why.detail = "stopped";
        else
            why.detail = failed == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failed);
        return -1;
    }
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
            if (errno == EINTR) why.detail = "stopped";
            close(fd);
            fd = -1;
            if (why.error == EINTR || why.error == ETIMEDOUT) break;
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
        writeFailure_.clear();
        fault_.clear();
        // Pump first: a close that has come already is seen before the request goes.
        Pump();
        const bool fresh = fd_ < 0;
        if (fresh && !Reconnect()) return -1;
        std::vector<std::uint8_t> bytes;
        if (address_.protocol == GatewayProtocol::RtuOverTcp) {
            bytes.assign(data, data + length);
        } else {
            // An RTU frame: address, PDU, CRC (low byte first). Only a whole one can go out.
            if (length < 4 || length - 2 > kMostFollowing ||
                FrameCrc(data, length - 2) !=
                    (data[length - 2] | static_cast<std::uint16_t>(data[length - 1] << 8))) {
                writeFailure_ = "no whole Modbus RTU frame to pass on as Modbus TCP";
                return -1;
            }
            ++transaction_;
            unit_ = data[0];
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
        // A connection the gateway closed meanwhile takes nothing: once more on a new one.
        if (!SendAll(bytes) && (fresh || !Reconnect() || !SendAll(bytes))) return -1;
        if (tap_ && address_.protocol == GatewayProtocol::ModbusTcp)
            tap_(true, bytes, std::span<const std::uint8_t>(data, length), "");
        return static_cast<long>(length);
    }

    std::string WriteFailure() const override { return writeFailure_; }
    std::int64_t LastHeardUs() override {
        Pump();
        return lastHeardUs_;
    }
    std::string ReplyFault() override {
        Pump();
        return fault_;
    }
    bool SetWireTap(WireTap tap) override {
        tap_ = std::move(tap);
        return address_.protocol == GatewayProtocol::ModbusTcp;
    }
    void SetAnyReplyUnit(bool on) override { anyUnit_ = on; }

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
        writeFailure_ = DescribePortCheck(why);
        std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, target_.c_str(),
                     writeFailure_.c_str());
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
            const std::string reason = errno == ETIMEDOUT || errno == EAGAIN
                                           ? "the gateway takes no more data"
                                           : Lowered(std::strerror(errno));
            Drop(reason);
            writeFailure_ = "the connection to " + address_.Where() + " dropped: " + reason;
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
                lastHeardUs_ = MonotonicUs();
                if (address_.protocol == GatewayProtocol::RtuOverTcp)
                    held_.insert(held_.end(), buffer, buffer + n);
                else
                    TakeAdus(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            Drop(n == 0 ? "closed by the gateway" : Lowered(std::strerror(errno)));
        }
        if (held_.size() > kMostHeld)
            held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(kMostHeld));
    }

    // Cuts Modbus TCP replies out of the stream; the one answering the request awaited comes up
    // as an RTU frame (unit id as address, CRC computed), anything else (an earlier request's,
    // another protocol's, another unit's) is thrown away and, while a reply is awaited, named.
    void TakeAdus(const std::uint8_t* data, std::size_t length) {
        inbound_.insert(inbound_.end(), data, data + length);
        while (inbound_.size() >= kMbapLength) {
            const std::size_t following = (std::size_t{inbound_[4]} << 8) | inbound_[5];
            if (following < 2 || following > kMostFollowing) {
                const std::string trouble = "MBAP length " + std::to_string(following);
                if (awaiting_) fault_ = trouble;
                if (tap_) tap_(false, inbound_, {}, trouble);
                Drop("what came is no Modbus TCP (" + trouble + ")");
                inbound_.clear();
                return;
            }
            if (inbound_.size() < 6 + following) return;
            const std::span<const std::uint8_t> adu(inbound_.data(), 6 + following);
            const std::uint16_t transaction =
                static_cast<std::uint16_t>((inbound_[0] << 8) | inbound_[1]);
            const int protocol = (inbound_[2] << 8) | inbound_[3];
            const int unit = inbound_[6];
            // The reply in RTU form: the unit id as address, the PDU, the CRC.
            const auto aduEnd = inbound_.begin() + 6 + static_cast<std::ptrdiff_t>(following);
            std::vector<std::uint8_t> rtu(inbound_.begin() + 6, aduEnd);
            std::string trouble;
            if (!awaiting_)
                trouble = "late reply";
            else if (protocol != 0)
                trouble = "reply with protocol id " + std::to_string(protocol) + ", not 0";
            else if (transaction != transaction_)
                trouble = "reply with transaction id " + std::to_string(transaction) + ", not " +
                          std::to_string(transaction_);
            else if (unit != unit_ && !(anyUnit_ && (unit == 0 || unit == 255)))
                trouble = "reply from unit " + std::to_string(unit) + ", not " +
                          std::to_string(unit_);
            if (trouble.empty()) {
                rtu[0] = unit_;
                const std::uint16_t crc = FrameCrc(rtu.data(), rtu.size());
                rtu.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                rtu.push_back(static_cast<std::uint8_t>(crc >> 8));
                held_.insert(held_.end(), rtu.begin(), rtu.end());
                awaiting_ = false;
            } else {
                if (awaiting_) fault_ = trouble;
                const std::uint16_t crc = FrameCrc(rtu.data(), rtu.size());
                rtu.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                rtu.push_back(static_cast<std::uint8_t>(crc >> 8));
            }
            if (tap_) tap_(false, adu, rtu, trouble);
            inbound_.erase(inbound_.begin(), aduEnd);
        }
    }

    GatewayAddress address_;
    std::string target_;
    int fd_;
    std::uint16_t transaction_ = 0;
    std::uint8_t unit_ = 0;  // of the request awaiting its reply
    bool awaiting_ = false;
    bool anyUnit_ = false;
    std::int64_t lastHeardUs_ = 0;
    std::string writeFailure_;
    std::string fault_;
    WireTap tap_;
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

void SetGatewayStopCheck(std::function<bool()> stop) {
#ifndef _WIN32
    StopCheck() = std::move(stop);
#else
    (void)stop;
#endif
}

void SetThreadGatewayStopCheck(std::function<bool()> stop) {
#ifndef _WIN32
    threadStopCheck = std::move(stop);
#else
    (void)stop;
#endif
}

PortCheck CheckGateway(const std::string& target) {
    PortCheck check;
    OpenGateway(target, &check);
    return check;
}

}  // namespace platform
