// The port names of Windows: COM1 .. COM256 as the system's own devices (\\.\COMn), a device
// named by its path, a mapping by environment variable, and what a missing port says.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Ports.h"
#include "platform/Process.h"
#include "platform/Serial.h"
#include "support/Environment.h"

using namespace platform;

namespace {

TEST(PortsOnWindows, WhatAnOperatorWritesAndWhatItNames) {
    testsupport::SetEnv("HT527X_COM2", "com12");
    testsupport::UnsetEnv("HT527X_COM1");
    struct Case {
        std::string written;
        int com;
        std::string target;
        std::string label;
    };
    const Case cases[] = {
        {"COM1", 0, "\\\\.\\COM1", "COM1"},    {"com9", 8, "\\\\.\\COM9", "COM9"},
        {"COM10", 9, "\\\\.\\COM10", "COM10"}, {"COM256", 255, "\\\\.\\COM256", "COM256"},
        {"COM2", 1, "com12", "COM2 (com12)"},  {"\\\\.\\COM40", -1, "\\\\.\\COM40", "\\\\.\\COM40"},
    };
    for (const Case& c : cases) {
        const std::optional<PortName> name = ParsePort(c.written);
        ASSERT_TRUE(name) << c.written;
        EXPECT_EQ(name->com, c.com) << c.written;
        EXPECT_EQ(name->kind, PortKind::Device) << c.written;
        EXPECT_EQ(name->target, c.target) << c.written;
        EXPECT_EQ(name->Label(), c.label) << c.written;
    }
    for (const char* refused : {"COM0", "COM01", "COM257", "COM1x", "/dev/ttyS0", "ttyUSB0"}) {
        std::string refusal;
        EXPECT_FALSE(ParsePort(refused, &refusal)) << refused;
        EXPECT_EQ(refusal, "COM1 .. COM256, a device path, tcp://HOST:PORT, mbtcp://HOST:PORT or "
                           "rfc2217://HOST:PORT, not '" +
                               std::string(refused) + "'");
    }
    testsupport::UnsetEnv("HT527X_COM2");
}

// A port that does not exist is said to be missing, by its name, from the open and the check.
TEST(PortsOnWindows, AMissingPortIsNoSuchDevice) {
    testsupport::UnsetEnv("HT527X_COM199");
    const std::optional<PortName> name = ParsePort("COM199");
    ASSERT_TRUE(name);
    EXPECT_EQ(CheckPort(*name).state, PortState::NoDevice);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenPort(*name), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              ProgramName() + ": cannot open COM199: no such device\n");
    EXPECT_EQ(LastOpenFailure().state, PortState::NoDevice);
    EXPECT_EQ(LastOpenFailure().device, "\\\\.\\COM199");
}

}  // namespace
