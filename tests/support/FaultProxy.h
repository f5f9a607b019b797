// A TCP proxy on the loopback between a gateway client and a gateway (a simulated one), that
// hands the gateway's replies on as a poor WAN or an impatient gateway would: the first bytes
// then the rest 200 ms later, one byte every 2 ms, a 250 ms gap in the middle, or the
// connection closed 10 ms after each reply (what the client sends meanwhile is lost with it).
// It serves one client at a time on a thread of its own, until it is destroyed.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FaultProxy {
  public:
    enum class Fault { None, HeaderThenRest, ByteByByte, GapInTheMiddle, CloseAfterReply };

    FaultProxy(std::uint16_t upstreamPort, Fault fault) : upstream_(upstreamPort), fault_(fault) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t size = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FaultProxy() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    std::string Url(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    // Connections the proxy took.
    int Connections() const { return connections_; }

  private:
    // How long the gateway is quiet before what it sent counts as one whole reply.
    static constexpr int kQuietMs = 40;

    static sockaddr_in Loopback(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }
    // Waits for input on fd up to ms; false on time-out, or when the proxy is told to stop.
    bool Readable(int fd, int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 20))) > 0) return true;
        }
        return false;
    }
    // Lets `ms` pass, taking in (and dropping) what the client sends meanwhile when `drop`.
    void Pass(int ms, int client, bool drop) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 1) > 0 && drop) {
                std::uint8_t buffer[512];
                if (read(client, buffer, sizeof buffer) <= 0) return;
            }
        }
    }
    void Send(int fd, const std::uint8_t* data, std::size_t n) {
        if (n > 0 && send(fd, data, n, MSG_NOSIGNAL) < 0) return;
    }
    // Hands a reply on to the client as the fault says; false when the connection ends here.
    bool HandOn(int client, const std::vector<std::uint8_t>& reply) {
        const std::size_t half = reply.size() / 2;
        switch (fault_) {
            case Fault::None:
                Send(client, reply.data(), reply.size());
                return true;
            case Fault::HeaderThenRest:
                Send(client, reply.data(), std::min<std::size_t>(7, reply.size()));
                Pass(200, client, false);
                if (reply.size() > 7) Send(client, reply.data() + 7, reply.size() - 7);
                return true;
            case Fault::ByteByByte:
                for (std::size_t i = 0; i < reply.size(); ++i) {
                    Send(client, reply.data() + i, 1);
                    Pass(2, client, false);
                }
                return true;
            case Fault::GapInTheMiddle:
                Send(client, reply.data(), half);
                Pass(250, client, false);
                Send(client, reply.data() + half, reply.size() - half);
                return true;
            case Fault::CloseAfterReply:
                Send(client, reply.data(), reply.size());
                Pass(10, client, true);
                return false;
        }
        return true;
    }
    void Relay(int client) {
        const int gateway = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(upstream_);
        const int on = 1;
        setsockopt(gateway, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(gateway, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(gateway);
            return;
        }
        std::uint8_t buffer[1024];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {gateway, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            if (p[0].revents) {
                const ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                Send(gateway, buffer, static_cast<std::size_t>(n));
            }
            if (p[1].revents) {
                ssize_t n = read(gateway, buffer, sizeof buffer);
                if (n <= 0) break;
                std::vector<std::uint8_t> reply(buffer, buffer + n);
                // The rest of a reply the gateway wrote in pieces (a transparent one at the
                // line's pace): the reply is over once the gateway has been quiet a while.
                while (Readable(gateway, kQuietMs) &&
                       (n = read(gateway, buffer, sizeof buffer)) > 0)
                    reply.insert(reply.end(), buffer, buffer + n);
                if (!HandOn(client, reply)) break;
            }
        }
        close(gateway);
    }
    void Serve() {
        while (!stop_) {
            if (!Readable(listener_, 20)) continue;
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            ++connections_;
            Relay(client);
            close(client);
        }
    }

    std::uint16_t upstream_;
    Fault fault_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace testsupport
