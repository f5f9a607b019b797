// A scripted serial line for link tests: records what the link does to the port and hands
// back bytes that a test queued, each visible from its arrival time on the current clock.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Serial.h"
#include "support/Environment.h"
#include "support/LinkState.h"

namespace testsupport {

struct FakeLine {
    struct Byte {
        std::uint8_t value;
        std::int64_t arrivesUs;
    };
    std::deque<Byte> queue;
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<std::string> events;  // "open", "configure", "rts+", "write", "drain", "rts-",
                                      // "purge-in", "purge-out", "close"
    platform::SerialSettings settings;
    bool refuseOpen = false;
    bool vanished = false;  // every call fails, as after a USB adapter was pulled
    bool stuck = false;     // writes are taken but never leave (a wedged adapter)
    int opens = 0;
    int closes = 0;
    // As a network gateway: no line settings, a connection that can be lost (and is made
    // again by the next write), a reply held back (lastHeardUs), a reply thrown away (fault).
    bool gateway = false;
    bool lost = false;
    std::int64_t lastHeardUs = 0;
    std::string fault;
    std::string writeFailure;  // beside vanished: why a write takes nothing
    // Called with every written frame; a test queues the reply from here.
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;

    // Queues bytes arriving now (plus delayUs).
    void Arrive(const std::vector<std::uint8_t>& bytes, std::int64_t delayUs = 0) {
        const std::int64_t at = platform::MonotonicUs() + delayUs;
        for (std::uint8_t b : bytes) queue.push_back({b, at});
    }
    long Waiting() const {
        const std::int64_t now = platform::MonotonicUs();
        long n = 0;
        for (const Byte& b : queue) {
            if (b.arrivesUs > now) break;
            ++n;
        }
        return n;
    }
};

class FakePort final : public platform::Transport {
  public:
    explicit FakePort(FakeLine& line) : line_(line) {
        ++line_.opens;
        line_.events.push_back("open");
    }
    ~FakePort() override {
        ++line_.closes;
        line_.events.push_back("close");
    }
    platform::TransportCapabilities Capabilities() const override {
        if (line_.gateway) return {false, false, false, true};
        return {};
    }
    bool ConnectionLost() override { return line_.lost; }
    std::string WriteFailure() const override { return line_.writeFailure; }
    std::int64_t LastHeardUs() override { return line_.lastHeardUs; }
    std::string ReplyFault() override { return line_.fault; }
    bool Configure(const platform::SerialSettings& s) override {
        line_.events.push_back("configure");
        line_.settings = s;
        return !line_.vanished;
    }
    bool SetRts(bool on) override {
        line_.events.push_back(on ? "rts+" : "rts-");
        return !line_.vanished;
    }
    long Write(const std::uint8_t* data, std::size_t length) override {
        line_.events.push_back("write");
        if (line_.vanished) return -1;
        line_.lost = false;  // a gateway connects again
        line_.written.emplace_back(data, data + length);
        if (line_.onWrite && !line_.stuck) line_.onWrite(line_.written.back());
        return static_cast<long>(length);
    }
    bool WaitTransmitted() override {
        line_.events.push_back("drain");
        return !line_.vanished && !line_.stuck;
    }
    long BytesWaiting() override { return line_.vanished ? -1 : line_.Waiting(); }
    long Read(std::uint8_t* data, std::size_t length) override {
        if (line_.vanished) return -1;
        const long available = line_.Waiting();
        std::size_t n = 0;
        while (n < length && static_cast<long>(n) < available) {
            data[n++] = line_.queue.front().value;
            line_.queue.pop_front();
        }
        return static_cast<long>(n);
    }
    bool Purge(bool input, bool output) override {
        if (input) {
            line_.events.push_back("purge-in");
            // Bytes still on their way are not in the queue yet and survive a purge.
            const std::int64_t now = platform::MonotonicUs();
            while (!line_.queue.empty() && line_.queue.front().arrivesUs <= now)
                line_.queue.pop_front();
        }
        if (output) line_.events.push_back("purge-out");
        return !line_.vanished;
    }

  private:
    FakeLine& line_;
};

// Maps COM1 to a fake line for the lifetime of the fixture and leaves the process-wide link,
// settings and image as a fresh start would have them.
class FakePortFixture {
  public:
    FakePortFixture() {
        platform::RegisterSerialBackend("fake",
                                        [this](int) -> std::unique_ptr<platform::Transport> {
                                            if (line.refuseOpen || line.vanished) return nullptr;
                                            return std::make_unique<FakePort>(line);
                                        });
        testsupport::SetEnv("HT527X_COM1", "fake");
        Reset();
    }
    ~FakePortFixture() {
        Reset();
        testsupport::UnsetEnv("HT527X_COM1");
        platform::UnregisterSerialBackend("fake");
    }
    FakePortFixture(const FakePortFixture&) = delete;
    FakePortFixture& operator=(const FakePortFixture&) = delete;

    // The process-wide link, open on the fake line.
    ModbusLink& Link() {
        modbusLink().OpenPort(0, linkSettings.framing, linkSettings.baudIndex);
        return modbusLink();
    }

    FakeLine line;

  private:
    static void Reset() { ResetLinkState(); }
};

}  // namespace testsupport
