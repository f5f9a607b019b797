#include "sim/InProcessLine.h"

#include <deque>
#include <memory>

#include "platform/Clock.h"
#include "platform/Ports.h"

namespace sim {

namespace {

// One installation; the ports opened on it share it so that a removal reaches them.
struct Line {
    Display* display;
};

std::shared_ptr<Line>& Installed() {
    static std::shared_ptr<Line> line;
    return line;
}

class InProcessPort final : public platform::Transport {
  public:
    explicit InProcessPort(std::shared_ptr<Line> line) : line_(std::move(line)) {}

    bool Configure(const platform::SerialSettings& settings) override {
        settings_ = settings;
        return Alive();
    }
    bool SetRts(bool) override { return Alive(); }
    bool WaitTransmitted() override { return Alive(); }

    long Write(const std::uint8_t* data, std::size_t length) override {
        if (!Alive()) return -1;
        const Answer answer = line_->display->Receive(data, length, MasterLineOf(settings_));
        if (answer.bytes.empty()) return static_cast<long>(length);
        const std::int64_t now = platform::MonotonicUs();
        // Follow an answer still on its way rather than overlap it.
        std::int64_t shift = 0;
        if (!queue_.empty())
            shift = std::max<std::int64_t>(
                0, queue_.back().atUs + answer.charUs - (now + answer.bytes.front().atUs));
        for (const TimedByte& b : answer.bytes) queue_.push_back({b.value, now + b.atUs + shift});
        return static_cast<long>(length);
    }

    long BytesWaiting() override {
        if (!Alive()) return -1;
        const std::int64_t now = platform::MonotonicUs();
        long n = 0;
        for (const TimedByte& b : queue_) {
            if (b.atUs > now) break;
            ++n;
        }
        return n;
    }

    long Read(std::uint8_t* data, std::size_t length) override {
        if (!Alive()) return -1;
        const std::int64_t now = platform::MonotonicUs();
        std::size_t n = 0;
        while (n < length && !queue_.empty() && queue_.front().atUs <= now) {
            data[n++] = queue_.front().value;
            queue_.pop_front();
        }
        return static_cast<long>(n);
    }

    bool Purge(bool input, bool /*output: a write is on the line at once*/) override {
        if (!Alive()) return false;
        if (input) {
            const std::int64_t now = platform::MonotonicUs();
            while (!queue_.empty() && queue_.front().atUs <= now) queue_.pop_front();
        }
        return true;
    }

  private:
    bool Alive() const { return line_->display != nullptr; }

    std::shared_ptr<Line> line_;
    platform::SerialSettings settings_;
    std::deque<TimedByte> queue_;  // arrival times on the monotonic clock, ascending
};

}  // namespace

MasterLine MasterLineOf(const platform::SerialSettings& settings) {
    MasterLine line;
    line.baud = settings.baud;
    line.parity = settings.parity;
    line.stopBits = settings.stopBits;
    // A port whose framing was left as the device had it is not one the display knows.
    if (!settings.setFraming) line.dataBits = 0;
    return line;
}

void InstallInProcessLine(Display& display) {
    RemoveInProcessLine();
    Installed() = std::make_shared<Line>(Line{&display});
    platform::RegisterBackend("sim", [line = Installed()](const platform::PortName&) {
        return std::unique_ptr<platform::Transport>(std::make_unique<InProcessPort>(line));
    });
}

void RemoveInProcessLine() {
    if (Installed()) Installed()->display = nullptr;
    Installed().reset();
    platform::UnregisterBackend("sim");
}

}  // namespace sim
