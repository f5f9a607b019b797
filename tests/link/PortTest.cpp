// The link's port over a real pseudo-terminal: the test holds the master side, the link opens
// the slave side as its serial device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/Modbus.h"
#include "support/Frames.h"
#include "support/LinkState.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class PtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = ptsname(master_);
        setenv("HT527X_COM1", slave_.c_str(), 1);
        testsupport::ResetLinkState();
    }
    void TearDown() override {
        testsupport::ResetLinkState();
        unsetenv("HT527X_COM1");
        if (master_ >= 0) close(master_);
    }

    // The pty hands bytes over through a kernel work queue: wait (bounded) until they are there.
    static bool Eventually(const std::function<bool()>& condition) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void MasterWrites(const Bytes& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    Bytes MasterReads(std::size_t expected) {
        Bytes got;
        Eventually([&] {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
                std::uint8_t buffer[512];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0) got.insert(got.end(), buffer, buffer + n);
            }
            return got.size() >= expected;
        });
        return got;
    }

    platform::LineSettings MasterSees() {
        platform::LineSettings s;
        EXPECT_TRUE(platform::ReadLineSettings(master_, s));
        return s;
    }

    int master_ = -1;
    std::string slave_;
};

TEST_F(PtyTest, EachFramingAndSpeedReachesTheLine) {
    struct Case {
        std::uint8_t framing;
        platform::Parity parity;
        int stopBits;
    };
    // A pty drops the parity enable bit, so even parity is seen as none there; what the link
    // asks of the device for each framing is checked on the scripted port.
    const Case framings[] = {{0, platform::Parity::None, 1},
                             {1, platform::Parity::None, 2},
                             {2, platform::Parity::None, 1},
                             {3, platform::Parity::Odd, 1}};
    ModbusLink& link = modbusLink();
    for (const Case& c : framings) {
        ASSERT_EQ(link.OpenPort(0, c.framing, 2), 1);
        const platform::LineSettings s = MasterSees();
        EXPECT_EQ(s.parity, c.parity) << "framing " << int(c.framing);
        EXPECT_EQ(s.stopBits, c.stopBits) << "framing " << int(c.framing);
        EXPECT_EQ(s.dataBits, 8);
        EXPECT_TRUE(s.parityCheck) << "parity checking is on for every framing";
        EXPECT_TRUE(s.raw);
        EXPECT_EQ(s.baud, 9600u);
    }
    for (std::uint8_t index = 0; index < baudTable.size(); ++index) {
        ASSERT_EQ(link.OpenPort(0, 1, index), 1);
        EXPECT_EQ(MasterSees().baud, baudTable[index]) << "baud index " << int(index);
    }
    EXPECT_EQ(linkSettings.baudIndex, 7);
    EXPECT_EQ(linkSettings.framing, 1);
    EXPECT_EQ(linkSettings.isOpen, 1);
}

TEST_F(PtyTest, ControlCharactersPassUntouchedBothWays) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    const Bytes special = {0x03, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x00, 0xFF, 0x1A, 0x04};
    std::copy(special.begin(), special.end(), link.txBuffer.begin());
    EXPECT_EQ(link.SendFrame(static_cast<long>(special.size())), static_cast<long>(special.size()));
    EXPECT_EQ(MasterReads(special.size()), special);

    // Back in another order: the same bytes in the same order would be our own echo.
    const Bytes back(special.rbegin(), special.rend());
    MasterWrites(back);
    ASSERT_TRUE(Eventually([&] { return link.PendingBytes() >= static_cast<long>(back.size()); }));
    EXPECT_EQ(link.PendingBytes(), static_cast<long>(back.size()));
    EXPECT_EQ(link.ReceiveFrame(), static_cast<long>(back.size()));
    EXPECT_EQ(Bytes(link.rxBuffer.begin(), link.rxBuffer.begin() + back.size()), back);
    EXPECT_EQ(link.PendingBytes(), 0);
    EXPECT_EQ(link.ReceiveFrame(), 0);
}

TEST_F(PtyTest, SecondOpenOfTheSameDeviceIsRefused) {
    ASSERT_EQ(modbusLink().OpenPort(0, 1, 2), 1);
    ModbusLink second;
    LinkSettings before = linkSettings;
    EXPECT_EQ(second.OpenPort(0, 1, 2), -1);
    // The failed open clears the shared open flag, as any failed open does.
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(linkSettings.port, before.port);
    EXPECT_EQ(platform::OpenSerialDevice(slave_), nullptr);
    linkSettings.isOpen = 1;  // the first link is still open; let it close normally
}

TEST_F(PtyTest, OpeningPurgesWhatWasQueued) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    MasterWrites({1, 2, 3, 4});
    ASSERT_TRUE(Eventually([&] { return link.PendingBytes() == 4; }));
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    EXPECT_EQ(link.PendingBytes(), 0);
}

TEST_F(PtyTest, SendFramePurgesStaleInputFirst) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    MasterWrites({9, 9, 9});
    ASSERT_TRUE(Eventually([&] { return link.PendingBytes() == 3; }));
    EXPECT_EQ(link.SendFrame(link.BuildReadRequest(1, 4000, 3)), 8);
    EXPECT_EQ(link.PendingBytes(), 0);
    EXPECT_EQ(MasterReads(8), (Bytes{0x01, 0x03, 0x0F, 0xA0, 0x00, 0x03, 0x06, 0xFD}));
}

TEST_F(PtyTest, ReceiveFrameKeepsAtMost300BytesOfABurst) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    Bytes burst(350);
    for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::uint8_t>(i);
    MasterWrites(burst);
    ASSERT_TRUE(Eventually([&] { return link.PendingBytes() == 350; }));
    EXPECT_EQ(link.ReceiveFrame(), 300);
    EXPECT_EQ(link.rxBuffer[299], static_cast<std::uint8_t>(299));
    EXPECT_EQ(link.PendingBytes(), 0);
}

TEST_F(PtyTest, CloseAndSendOnClosedLink) {
    ModbusLink fresh;
    EXPECT_EQ(fresh.ClosePort(), 0) << "no handle was ever obtained";
    EXPECT_EQ(fresh.SendFrame(8), 0);
    EXPECT_EQ(fresh.PendingBytes(), 0);
    EXPECT_EQ(fresh.ReceiveFrame(), 0);

    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    EXPECT_EQ(link.ClosePort(), 1);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(link.ClosePort(), 1);
    EXPECT_EQ(link.SendFrame(link.BuildReadRequest(1, 4000, 3)), 0);
    // The device was released: it can be opened again.
    auto again = platform::OpenSerialDevice(slave_);
    EXPECT_NE(again, nullptr);
}

TEST_F(PtyTest, FailedReopenLeavesTheLinkClosedWithTheOldSettings) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    setenv("HT527X_COM2", "/dev/nonexistent-ht527x", 1);
    EXPECT_EQ(link.OpenPort(1, 3, 7), -1);
    unsetenv("HT527X_COM2");
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_FALSE(link.portOpen());
    EXPECT_EQ(linkSettings.port, 0);
    EXPECT_EQ(linkSettings.framing, 1);
    EXPECT_EQ(linkSettings.baudIndex, 2);
    EXPECT_EQ(link.ClosePort(), 0) << "the last open failed";
}

TEST_F(PtyTest, VanishedDeviceMakesEveryCallFailQuietly) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    close(master_);  // the other end is gone, as when a USB adapter is pulled
    master_ = -1;
    EXPECT_EQ(link.SendFrame(link.BuildReadRequest(1, 4000, 3)), 0);
    EXPECT_EQ(link.PendingBytes(), 0);
    EXPECT_EQ(link.ReceiveFrame(), 0);
    EXPECT_EQ(link.CheckReply(1), 0);
    EXPECT_EQ(link.ClosePort(), 1);
}

// The terminal's exclusive flag as the kernel holds it, read through a second descriptor
// (root may open an exclusive terminal).
int ExclusiveFlag(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int exclusive = -1;
    if (ioctl(fd, TIOCGEXCL, &exclusive) < 0) exclusive = -1;
    close(fd);
    return exclusive;
}

// Whether an ordinary user (nobody) can open the device now: tried in a child process that
// gave up root.
bool OrdinaryUserCanOpen(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "could not drop privileges";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PtyTest, AClosedPortIsNoLongerExclusive) {
    // A pty's terminal lives on with its master, and with it the exclusive flag unless the
    // port clears it: an operator who is not root could then never reopen the port.
    ASSERT_EQ(chmod(slave_.c_str(), 0666), 0);
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    EXPECT_EQ(ExclusiveFlag(slave_), 1);
    EXPECT_FALSE(OrdinaryUserCanOpen(slave_));
    ASSERT_EQ(link.ClosePort(), 1);
    EXPECT_EQ(ExclusiveFlag(slave_), 0);
    EXPECT_TRUE(OrdinaryUserCanOpen(slave_));
}

TEST_F(PtyTest, ADeviceThatStopsTakingBytesFailsTheSendInsteadOfBlocking) {
    ModbusLink& link = modbusLink();
    ASSERT_EQ(link.OpenPort(0, 1, 2), 1);
    // Output stopped on the terminal: nothing written to it leaves, as with a wedged adapter.
    const int other = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(tcflow(other, TCOOFF), 0);
    EXPECT_EQ(link.SendFrame(link.BuildReadRequest(1, 4000, 3)), 0);
    ASSERT_EQ(tcflow(other, TCOON), 0);
    close(other);
    // Nothing of the failed frame goes out late: the line carries the next request alone.
    EXPECT_EQ(link.SendFrame(link.BuildReadRequest(1, 4025, 4)), 8);
    EXPECT_EQ(MasterReads(8), testsupport::WithCrc({0x01, 0x03, 0x0F, 0xB9, 0x00, 0x04}));
}

TEST(PortMappingTest, ComPortsMapToDevicesOrTheEnvironment) {
    unsetenv("HT527X_COM3");
    EXPECT_EQ(platform::PortMapping(0),
              std::getenv("HT527X_COM1") ? std::getenv("HT527X_COM1") : "/dev/ttyS0");
    EXPECT_EQ(platform::PortMapping(2), "/dev/ttyS2");
    EXPECT_EQ(platform::PortMapping(7),
              std::getenv("HT527X_COM8") ? std::getenv("HT527X_COM8") : "/dev/ttyS7");
    setenv("HT527X_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(platform::PortMapping(2), "/dev/ttyUSB0");
    unsetenv("HT527X_COM3");
    EXPECT_EQ(platform::PortMapping(8), "");
    EXPECT_EQ(platform::PortMapping(-1), "");
    EXPECT_EQ(platform::OpenSerialPort(8), nullptr);
    // A mapping that names neither a device path nor a known backend opens nothing.
    setenv("HT527X_COM3", "nosuchbackend", 1);
    EXPECT_EQ(platform::OpenSerialPort(2), nullptr);
    unsetenv("HT527X_COM3");
    // A path that is not a terminal is no serial port.
    setenv("HT527X_COM3", "/dev/null", 1);
    EXPECT_EQ(platform::OpenSerialPort(2), nullptr);
    unsetenv("HT527X_COM3");
}

}  // namespace
