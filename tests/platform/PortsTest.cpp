// What an operator writes to name a port, what it names, and opening it through that one
// reading: COM1..COM8 through their mapping, a device path, a registered backend.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ports.h"
#include "platform/Serial.h"
#include "tests/support/Devices.h"

using namespace platform;

namespace {

// A variable of the environment set (or removed, for nullptr) while the object lives.
class Environment {
  public:
    Environment(std::string name, const char* value) : name_(std::move(name)) {
        if (const char* before = std::getenv(name_.c_str())) before_ = before;
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
    }
    ~Environment() {
        if (before_)
            setenv(name_.c_str(), before_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    std::string name_;
    std::optional<std::string> before_;
};

// A transport that carries nothing, for a backend to hand out.
class Idle final : public Transport {
  public:
    bool Configure(const SerialSettings&) override { return true; }
    bool SetRts(bool) override { return true; }
    long Write(const std::uint8_t*, std::size_t length) override {
        return static_cast<long>(length);
    }
    bool WaitTransmitted() override { return true; }
    long BytesWaiting() override { return 0; }
    long Read(std::uint8_t*, std::size_t) override { return 0; }
    bool Purge(bool, bool) override { return true; }
};

TEST(Ports, WhatAnOperatorWritesAndWhatItNames) {
    RegisterBackend("sim", [](const PortName&) { return nullptr; });
    const Environment com1("HT527X_COM1", nullptr), com8("HT527X_COM8", nullptr),
        com2("HT527X_COM2", "/dev/ttyUSB3"), com3("HT527X_COM3", "sim"),
        com4("HT527X_COM4", "nosuchbackend");
    struct Case {
        std::string written;
        int com;
        PortKind kind;
        std::string target;
        std::string label;
    };
    const Case cases[] = {
        {"COM1", 0, PortKind::Device, "/dev/ttyS0", "COM1 (/dev/ttyS0)"},
        {"COM8", 7, PortKind::Device, "/dev/ttyS7", "COM8 (/dev/ttyS7)"},
        {"com1", 0, PortKind::Device, "/dev/ttyS0", "COM1 (/dev/ttyS0)"},
        {"COM2", 1, PortKind::Device, "/dev/ttyUSB3", "COM2 (/dev/ttyUSB3)"},
        {"COM3", 2, PortKind::Backend, "sim", "COM3 (sim)"},
        // A mapping no transport takes still makes a port; its check says why it cannot open.
        {"COM4", 3, PortKind::Backend, "nosuchbackend", "COM4 (nosuchbackend)"},
        {"/dev/ttyUSB0", -1, PortKind::Device, "/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"sim", -1, PortKind::Backend, "sim", "sim"},
    };
    for (const Case& c : cases) {
        std::string refusal;
        const std::optional<PortName> name = ParsePort(c.written, &refusal);
        ASSERT_TRUE(name) << c.written << ": " << refusal;
        EXPECT_EQ(name->written, c.written);
        EXPECT_EQ(name->com, c.com) << c.written;
        EXPECT_EQ(name->kind, c.kind) << c.written;
        EXPECT_EQ(name->target, c.target) << c.written;
        EXPECT_EQ(name->Label(), c.label) << c.written;
    }
    for (const std::string written :
         {"COM9", "COM0", "COM10", "COM 1", "COM1x", "ttyUSB0", "", "xyz", "nosuchbackend"}) {
        std::string refusal;
        EXPECT_FALSE(ParsePort(written, &refusal)) << written;
        EXPECT_EQ(refusal,
                  "COM1 .. COM8, a device path, tcp://HOST:PORT, mbtcp://HOST:PORT, "
                  "rfc2217://HOST:PORT or sim, not '" +
                      written + "'");
    }

    UnregisterBackend("sim");
    std::string refusal;
    EXPECT_FALSE(ParsePort("sim", &refusal));
    EXPECT_EQ(refusal,
              "COM1 .. COM8, a device path, tcp://HOST:PORT, mbtcp://HOST:PORT or "
              "rfc2217://HOST:PORT, not 'sim'");
    // A port mapped to it is still COM3; only its check and its open fail.
    const std::optional<PortName> com3Name = ParsePort("COM3");
    ASSERT_TRUE(com3Name);
    EXPECT_EQ(com3Name->kind, PortKind::Backend);
    EXPECT_EQ(CheckPort(*com3Name).state, PortState::NoDevice);
}

TEST(Ports, OpeningThroughTheParserReachesARegisteredBackend) {
    std::vector<int> openedAs;
    RegisterBackend("sim", [&](const PortName& name) {
        openedAs.push_back(name.com);
        return std::make_unique<Idle>();
    });
    const Environment com3("HT527X_COM3", "sim");
    for (const char* written : {"COM3", "sim"}) {
        const std::optional<PortName> name = ParsePort(written);
        ASSERT_TRUE(name) << written;
        EXPECT_EQ(CheckPort(*name).state, PortState::Ready) << written;
        EXPECT_NE(OpenPort(*name), nullptr) << written;
    }
    EXPECT_EQ(openedAs, (std::vector<int>{2, -1}));
    // The older form by number reaches it too, and its factory learns the port's number.
    RegisterSerialBackend("sim", [&](int port) {
        openedAs.push_back(100 + port);
        return std::make_unique<Idle>();
    });
    EXPECT_NE(OpenSerialPort(2), nullptr);
    EXPECT_EQ(openedAs.back(), 102);

    // Gone after the parse: the open fails, and says so.
    const std::optional<PortName> sim = ParsePort("sim");
    ASSERT_TRUE(sim);
    UnregisterBackend("sim");
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenPort(*sim), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) +
                  ": cannot open sim: no such device: 'sim' is neither a device path nor a "
                  "backend of this program\n");
}

// One line on standard error names the port as it was written and the device behind it.
TEST(Ports, AFailedOpenNamesThePortAndItsDevice) {
    const std::string missing = "/dev/ht527x-test-no-such-adapter";
    const Environment com2("HT527X_COM2", missing.c_str());
    const std::string program = program_invocation_short_name;
    const std::pair<std::string, std::string> cases[] = {
        {"COM2", program + ": cannot open COM2 (" + missing + "): no such device\n"},
        {missing, program + ": cannot open " + missing + ": no such device\n"},
    };
    for (const auto& [written, line] : cases) {
        const std::optional<PortName> name = ParsePort(written);
        ASSERT_TRUE(name) << written;
        testing::internal::CaptureStderr();
        EXPECT_EQ(OpenPort(*name), nullptr) << written;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(LastOpenFailure().state, PortState::NoDevice);
        EXPECT_EQ(LastOpenFailure().error, ENOENT);
        EXPECT_EQ(LastOpenFailure().device, missing);
    }
}

// A serial device has every serial part, exclusivity included: while it is open, nobody else
// gets it.
TEST(Ports, ASerialDeviceHasEverySerialPart) {
    testsupport::Pty pty;
    const std::optional<PortName> name = ParsePort(pty.Slave());
    ASSERT_TRUE(name);
    const std::unique_ptr<Transport> port = OpenPort(*name);
    ASSERT_NE(port, nullptr);
    const TransportCapabilities has = port->Capabilities();
    EXPECT_TRUE(has.lineSettings);
    EXPECT_TRUE(has.rts);
    EXPECT_TRUE(has.exclusive);
    EXPECT_EQ(CheckPort(*name).state, PortState::Busy);
    EXPECT_EQ(OpenSerialDevice(pty.Slave()), nullptr);
}

}  // namespace
