// The change of the display's serial parameters in real time over a real pseudo-terminal,
// against the simulated display's pty host: the termios port really reconfigures and the
// display really follows. A pty cannot carry even parity, hence 8o1.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Forms.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "sim/PtyHost.h"
#include "tests/support/Devices.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/LinkState.h"
#include "tests/support/LoopbackPeer.h"
#include "support/Background.h"

namespace {

class ZmianaOnAPty : public ::testing::Test {
  protected:
    ZmianaOnAPty() {
        testsupport::ResetLinkState();
        platform::formatSettings() = platform::FormatSettings{};
        std::string error;
        opened = host.Open(LinkPath(), error);
        EXPECT_TRUE(opened) << error;
        host.Start();
        app::DestroyForms();
        app::CreateForms();
    }
    ~ZmianaOnAPty() override {
        app::DestroyForms();
        testsupport::ResetLinkState();
    }
    static std::string LinkPath() {
        return (std::filesystem::temp_directory_path() /
                ("ht527x-zmiana-" + std::to_string(getpid())))
            .string();
    }

    // Asks the window to move the display to framing and speed (their list positions) and
    // address 5, and checks that it said so and the display is there.
    void ChangeTo(int framing, int speed, std::uint32_t baud) {
        Form3->Show();
        harness::Select(Form3->ComboBox1, framing);
        harness::Select(Form3->ComboBox2, speed);
        harness::Type(Form3->Edit1, "5");
        harness::Click(Form3->SpeedButton1);
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[1].text, "Enviar configurción comunicaciones");
        EXPECT_EQ(display.Address(), 5);
        EXPECT_EQ(display.FramingCode(), framing);
        EXPECT_EQ(display.Baud(), baud);
    }

    platform::MessageBoxResponder boxes;
    sim::Display display;
    sim::PtyHost host{display};
    bool opened = false;
    testsupport::MappedPort com1{0, LinkPath()};
};

TEST_F(ZmianaOnAPty, From8n2At9600To8o1At19200Address5) {
    ASSERT_TRUE(opened);
    ChangeTo(3, 4, 19200);  // 8o1, 19200
    EXPECT_EQ(linkSettings.framing, 3);
    EXPECT_EQ(linkSettings.baudIndex, 4);
    EXPECT_EQ(linkSettings.deviceAddress, 5);
    ASSERT_EQ(linkSettings.isOpen, 1);

    // The link goes on at the new settings; the display judges them by the terminal's own.
    registerImage.Slot(4000) = 0;
    EXPECT_EQ(ReadExchange(4000, 3, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4000), 5u);
    EXPECT_EQ(registerImage.Value(4001), 3u);
    EXPECT_EQ(registerImage.Value(4002), 4u);
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// The same change through a serial server speaking RFC 2217 (ser2net, nobody's here) in front
// of the display's pty: the window reopens the port on the new line, the server's line follows,
// and the read-back finds the display there.
TEST_F(ZmianaOnAPty, ThroughAnRfc2217ServerTheLineIsFollowed) {
    ASSERT_TRUE(opened);
    if (!std::filesystem::exists("/usr/sbin/ser2net"))
        FAIL() << "ser2net is not installed (bash tools/deps.sh installs it)";
    sockaddr_in address{};
    const int free = testsupport::ListenOnLoopback(1, address);
    close(free);
    const int port = ntohs(address.sin_port);
    const std::string config = LinkPath() + "-ser2net.yaml";
    std::ofstream(config) << "connection: &display\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port << "\n"
                          << "  connector: serialdev," << LinkPath() << ",9600n81,local\n";
    testsupport::Background ser2net({"/usr/sbin/ser2net", "-n", "-u", "-c", config});
    ASSERT_TRUE(testsupport::PollUntil(
        [&] {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return up;
        },
        10000));
    testsupport::MappedPort server{0, "rfc2217://127.0.0.1:" + std::to_string(port)};

    ChangeTo(0, 4, 19200);  // 8n1, 19200
    registerImage.Slot(4000) = 0;
    EXPECT_EQ(ReadExchange(4000, 3, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4000), 5u);
    modbusLink().ClosePort();
    std::filesystem::remove(config);
}

}  // namespace
