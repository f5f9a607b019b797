#include "sim/InProcessLine.h"

#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/Ports.h"
#include "sim/DisplayPort.h"

namespace sim {

namespace {

// One installation; the ports opened on it share it so that a removal reaches them.
struct Line {
    Display* display;
    // The display's ports of the open ports, served when somebody looks at the display.
    std::vector<DisplayPort*> ports;
};

std::shared_ptr<Line>& Installed() {
    static std::shared_ptr<Line> line;
    return line;
}

class InProcessPort final : public platform::Transport {
  public:
    explicit InProcessPort(std::shared_ptr<Line> line)
        : line_(std::move(line)), port_(*line_->display) {
        line_->ports.push_back(&port_);
    }
    // What the master wrote is on the line: the display gets it, whatever the master does next.
    ~InProcessPort() override {
        std::erase(line_->ports, &port_);
        if (Alive()) port_.EndRequest();
    }

    bool Configure(const platform::SerialSettings& settings) override {
        if (Alive()) port_.EndRequest();
        settings_ = settings;
        return Alive();
    }
    bool SetRts(bool) override { return Alive(); }
    bool WaitTransmitted() override { return Alive(); }

    long Write(const std::uint8_t* data, std::size_t length) override {
        if (!Alive()) return -1;
        port_.Hear(data, length, platform::MonotonicUs(), MasterLineOf(settings_));
        return static_cast<long>(length);
    }

    long BytesWaiting() override {
        if (!Alive()) return -1;
        const std::int64_t now = platform::MonotonicUs();
        port_.RunUntil(now);
        return static_cast<long>(port_.Due(now));
    }

    long Read(std::uint8_t* data, std::size_t length) override {
        if (!Alive()) return -1;
        const std::int64_t now = platform::MonotonicUs();
        port_.RunUntil(now);
        return static_cast<long>(port_.Take(now, data, length));
    }

    bool Purge(bool input, bool /*output: a write is on the line at once*/) override {
        if (!Alive()) return false;
        const std::int64_t now = platform::MonotonicUs();
        port_.RunUntil(now);
        if (input) port_.DropDue(now);
        return true;
    }

    bool DeviceGone() override { return !Alive(); }

  private:
    bool Alive() const { return line_->display != nullptr; }

    std::shared_ptr<Line> line_;
    platform::SerialSettings settings_;
    DisplayPort port_;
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
    Installed() = std::make_shared<Line>(Line{&display, {}});
    display.SetSettle([line = std::weak_ptr<Line>(Installed())] {
        if (const std::shared_ptr<Line> l = line.lock()) {
            const std::int64_t now = platform::MonotonicUs();
            for (DisplayPort* port : l->ports) port->RunUntil(now);
        }
    });
    platform::RegisterBackend(
        "sim",
        [line = Installed()](const platform::PortName&) {
            return std::unique_ptr<platform::Transport>(std::make_unique<InProcessPort>(line));
        },
        "the simulated display inside this program");
}

void RemoveInProcessLine() {
    if (Installed() && Installed()->display) Installed()->display->SetSettle(nullptr);
    if (Installed()) Installed()->display = nullptr;
    Installed().reset();
    platform::UnregisterBackend("sim");
}

}  // namespace sim
