// A scripted network peer on the loopback for the gateway transports' tests: it listens on a
// free port, accepts, reads and writes what the test tells it, in the test's own thread. Every
// wait polls with a deadline; nothing sleeps a fixed time.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A socket listening on a free port of the loopback with that backlog; its address in `at`.
inline int ListenOnLoopback(int backlog, sockaddr_in& at) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    at = sockaddr_in{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener, backlog);
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    return listener;
}

class LoopbackPeer {
  public:
    LoopbackPeer() {
        sockaddr_in address{};
        listener_ = ListenOnLoopback(4, address);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPeer() {
        Hang();
        if (listener_ >= 0) close(listener_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }

    // Takes the next connection waiting; false when none came within the deadline.
    bool Accept(int deadlineMs = 2000) {
        if (!Ready(listener_, deadlineMs)) return false;
        Hang();
        client_ = accept(listener_, nullptr, nullptr);
        return client_ >= 0;
    }
    // Reads until `n` bytes have come or the deadline passed.
    std::vector<std::uint8_t> Receive(std::size_t n, int deadlineMs = 2000) {
        std::vector<std::uint8_t> got;
        while (got.size() < n && Ready(client_, deadlineMs)) {
            std::uint8_t buffer[512];
            const ssize_t r = read(client_, buffer, std::min(sizeof buffer, n - got.size()));
            if (r <= 0) break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }
    void Send(const std::vector<std::uint8_t>& bytes) {
        if (write(client_, bytes.data(), bytes.size()) < 0) client_ = client_;
    }
    // Closes the connection taken (the listener stays: the next connect may come).
    void Hang() {
        if (client_ >= 0) close(client_);
        client_ = -1;
    }
    // Stops listening: further connects are refused.
    void Refuse() {
        close(listener_);
        listener_ = -1;
    }

  private:
    static bool Ready(int fd, int deadlineMs) {
        pollfd p{fd, POLLIN, 0};
        return fd >= 0 && poll(&p, 1, deadlineMs) > 0;
    }

    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
};

// A listener that never answers a connect: its accept queue is full (one connection, never
// accepted, fills a queue of none), so the kernel drops every further SYN and a connect neither
// completes nor is refused, as with a gateway that hangs.
class SilentListener {
  public:
    SilentListener() {
        sockaddr_in address{};
        listener_ = ListenOnLoopback(0, address);
        port_ = ntohs(address.sin_port);
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);  // blocking
    }
    ~SilentListener() {
        close(filler_);
        close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int Port() const { return port_; }

  private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

// Polls `done` until it holds or the deadline passes.
template <typename Done>
bool PollUntil(Done done, int deadlineMs = 2000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        poll(nullptr, 0, 1);
    }
    return true;
}

}  // namespace testsupport
