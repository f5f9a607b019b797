/*
 * Accepts one TCP client at a time and carries its bytes to a DisplayPort and back, either as they
 * are or with Modbus TCP requests turned into RTU frames. Listen has to succeed first, since it
 * sets the socket and the protocol that Run works with. Run accepts a client and stays in Serve
 * until that client goes or `stop` is set. Serve does its work in one loop: move the line on, send
 * what is due, wait briefly for input. Start and Stop wrap Run in a thread, with stop_ telling it
 * to end.
 */
#include "sim/TcpHost.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "link/Frames.h"
#include "platform/Clock.h"
#include "platform/Gateway.h"
#include "sim/DisplayPort.h"
#include "sim/HostShared.h"

namespace sim {

namespace {

constexpr std::int64_t kLookUs = 50'000;  // how often `stop` is looked at
constexpr std::int64_t kBatchUs = 1000;   // answer bytes handed over at most this far apart
constexpr std::size_t kMbapLength = 7;
constexpr std::size_t kMostWaiting = 16;  // Modbus TCP requests queued for the line

std::string PeerName(const sockaddr_storage& peer) {
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host, sizeof host,
                    service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + ":" + service;
}

// Loops because send may take only part of the data; MSG_NOSIGNAL turns a vanished client into an
// error instead of a SIGPIPE. The client socket is non-blocking, so a full send buffer returns
// false too, and Serve then ends the connection.
bool SendAll(int fd, const std::uint8_t* data, std::size_t length) {
    for (std::size_t sent = 0; sent < length;) {
        const ssize_t n = send(fd, data + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

TcpHost::TcpHost(Display& display) : displays_{&display} {}

TcpHost::TcpHost(std::vector<Display*> displays) : displays_(std::move(displays)) {}

TcpHost::~TcpHost() {
    // The thread polls listener_, so it has to be joined before the descriptor is closed.
    Stop();
    if (listener_ >= 0) close(listener_);
}

bool TcpHost::Listen(const std::string& given, std::string& error) {
    std::string written = given;
    if (written == "tcp") written = "tcp://127.0.0.1:5020";
    if (written == "mbtcp") written = "mbtcp://127.0.0.1:5502";
    std::string why;
    // A port of 0 (any free one) is allowed here, unlike where the tool connects.
    std::string checked = written;
    const bool anyPort = checked.size() > 2 && checked.compare(checked.size() - 2, 2, ":0") == 0;
    if (anyPort) checked.back() = '1';
    const std::optional<platform::GatewayAddress> address = platform::ParseGateway(checked, &why);
    if (!address) {
        error = "--listen: " + why;
        return false;
    }
    modbusTcp_ = address->protocol == platform::GatewayProtocol::ModbusTcp;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = anyPort ? "0" : std::to_string(address->port);
    if (const int failed = getaddrinfo(address->host.c_str(), port.c_str(), &hints, &found)) {
        error = "--listen: " + address->host + ": " + gai_strerror(failed);
        return false;
    }
    // Takes the first resolved address that can be bound; a failed one is closed and listener_ put
    // back to -1, which keeps the loop going.
    for (addrinfo* a = found; a && listener_ < 0; a = a->ai_next) {
        listener_ = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (listener_ < 0) continue;
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(listener_, a->ai_addr, a->ai_addrlen) != 0 || listen(listener_, 8) != 0) {
            error = "cannot listen on " + address->Where() + ": " + std::strerror(errno);
            close(listener_);
            listener_ = -1;
        }
    }
    freeaddrinfo(found);
    if (listener_ < 0) return false;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // With port 0 the kernel picks the port, so it is read back from the socket.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    const std::string name = PeerName(bound);
    const std::size_t colon = name.rfind(':');
    const std::string host =
        address->host.find(':') != std::string::npos ? "[" + address->host + "]" : address->host;
    address_ = std::string(modbusTcp_ ? "mbtcp://" : "tcp://") + host + name.substr(colon);
    return true;
}

void TcpHost::Note(const char* direction, const std::vector<std::uint8_t>& bytes,
                   const std::string& reading) {
    if (log_) log_(HostLogLine(direction, bytes, reading));
}

void TcpHost::Run(const std::atomic<bool>& stop) {
    // The gateway's serial side, set up once for the display's line as it is now.
    serialSide_ = LineOf(displays_.front()->FramingCode(), displays_.front()->SpeedCode());
    while (!stop) {
        pollfd p{listener_, POLLIN, 0};
        // The timeout lets the loop look at `stop` when nobody connects. Nothing is accepted while
        // Serve runs, so further clients stay in the listen backlog.
        const int ready = poll(&p, 1, static_cast<int>(kLookUs / 1000));
        if (ready <= 0) continue;
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int client = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size,
                                   SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) continue;
        const int on = 1;
        // Answers go out in small pieces; without this, Nagle's algorithm could hold one back
        // until the last was acknowledged and spoil the timing.
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::string who = PeerName(peer);
        Note("==", {}, "connected: " + who);
        Serve(client, stop);
        close(client);
        Note("==", {}, "gone: " + who);
    }
}

void TcpHost::Serve(int client, const std::atomic<bool>& stop) {
    DisplayPort port(displays_);
    port.SetNote([this](const char* direction, const std::vector<std::uint8_t>& bytes,
                        const std::string& reading) { Note(direction, bytes, reading); });
    const MasterLine& line = serialSide_;

    // Modbus TCP: requests waiting for the line, the one on it, and its answer so far.
    struct Request {
        std::uint8_t transaction[2];
        std::vector<std::uint8_t> frame;
    };
    std::deque<Request> waiting;
    std::optional<Request> onLine;
    std::vector<std::uint8_t> inbound, answer;

    // Far in the past, so that the first write is due at once, and halved so that sums with it
    // cannot overflow.
    std::int64_t lastWriteUs = std::numeric_limits<std::int64_t>::min() / 2;
    while (!stop) {
        const std::int64_t now = platform::MonotonicUs();
        port.RunUntil(now);
        if (!modbusTcp_) {
            if (port.Due(now) > 0 && now >= lastWriteUs + kBatchUs) {
                std::uint8_t bytes[512];
                const std::size_t n = port.Take(now, bytes, sizeof bytes);
                if (!SendAll(client, bytes, n)) return;
                lastWriteUs = now;
                continue;
            }
        } else {
            std::uint8_t bytes[512];
            const std::size_t n = port.Take(now, bytes, sizeof bytes);
            answer.insert(answer.end(), bytes, bytes + n);
            if (onLine && !port.NextEventUs()) {
                // The line is silent: the answer is whole, or none is coming.
                const int last = static_cast<int>(answer.size()) - 1;
                // Crc16 is given the index of the last byte it covers, not a length. The shortest
                // answer is an exception: address, function, code and two CRC bytes. With 9 bytes,
                // last is 8, the CRC covers indexes 0 to 6, and bytes 7 and 8 hold it, high byte
                // first.
                if (answer.size() >= 5 && modbus::Crc16(answer.data(), last - 2) ==
                                              ((answer[answer.size() - 2] << 8) | answer.back())) {
                    const std::size_t following = answer.size() - 2;
                    std::vector<std::uint8_t> adu = {onLine->transaction[0],
                                                     onLine->transaction[1],
                                                     0,
                                                     0,
                                                     static_cast<std::uint8_t>(following >> 8),
                                                     static_cast<std::uint8_t>(following)};
                    adu.insert(adu.end(), answer.begin(), answer.end() - 2);
                    if (!SendAll(client, adu.data(), adu.size())) return;
                } else if (!answer.empty()) {
                    Note("--", answer, "the gateway drops an answer with a bad CRC");
                }
                answer.clear();
                onLine.reset();
            }
            // The next request goes onto the line only once onLine is cleared above; that is what
            // ties an answer to its transaction id.
            if (!onLine && !waiting.empty()) {
                onLine = std::move(waiting.front());
                waiting.pop_front();
                port.Hear(onLine->frame.data(), onLine->frame.size(), now, line);
                continue;
            }
        }
        const int ready = WaitForInput(client, port, now, lastWriteUs + kBatchUs, kLookUs);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            // What the client wrote before it went is on the line all the same.
            port.EndRequest();
            return;
        }
        if (!modbusTcp_) {
            // The clock is read again because the wait above took time, so `now` is too early for
            // these bytes.
            port.Hear(buffer, static_cast<std::size_t>(n), platform::MonotonicUs(), line);
            continue;
        }
        // TCP keeps no message boundaries: one recv may bring half a request or several, so bytes
        // gather here until a whole one is in.
        inbound.insert(inbound.end(), buffer, buffer + n);
        while (inbound.size() >= kMbapLength) {
            const std::size_t following = (std::size_t{inbound[4]} << 8) | inbound[5];
            // Two is a unit id and a function code, 254 a unit id with the longest PDU of 253
            // bytes. After any other length the start of the next request cannot be found.
            if (following < 2 || following > 254) {
                Note("--", inbound, "no Modbus TCP: the connection is closed");
                return;
            }
            if (inbound.size() < 6 + following) break;
            const auto end = inbound.begin() + 6 + static_cast<std::ptrdiff_t>(following);
            if (inbound[2] == 0 && inbound[3] == 0) {
                // For 00 07 00 00 00 06 01 03 0F A0 00 02, following is 6: the transaction id 00
                // 07 is kept, the six bytes from 01 on become the frame, and the CRC makes it
                // eight.
                Request request{{inbound[0], inbound[1]}, {inbound.begin() + 6, end}};
                const int last = static_cast<int>(request.frame.size()) - 1;
                const std::uint16_t crc = modbus::Crc16(request.frame.data(), last);
                request.frame.push_back(static_cast<std::uint8_t>(crc >> 8));
                request.frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                // A client that floods requests is not served beyond a queue a gateway has.
                if (waiting.size() < kMostWaiting)
                    waiting.push_back(std::move(request));
                else
                    Note("--", request.frame, "the gateway's queue is full: request dropped");
            }
            inbound.erase(inbound.begin(), end);
        }
    }
}

void TcpHost::Start() {
    // Joins an earlier thread first, since assigning to a joinable std::thread ends the program.
    // stop_ is cleared only after that join, or the old thread could miss it and go on.
    Stop();
    stop_ = false;
    thread_ = std::thread([this] { Run(stop_); });
}

void TcpHost::Stop() {
    // Ends only a Run begun by Start; one called directly with another flag watches that flag.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace sim
