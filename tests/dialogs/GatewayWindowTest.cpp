// The windows with COM1 mapped to a network gateway (tcp://), in real time against the
// simulated display behind its simulated gateway on the loopback: a window's read and write
// over the real transport, its fixed waits unchanged, and a gateway that cannot be reached as
// silent as a port that cannot be opened.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Forms.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Uart.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "sim/TcpHost.h"
#include "tests/support/Devices.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/LinkState.h"
#include "tests/support/LoopbackPeer.h"

using harness::Click;
using harness::Find;

namespace {

class WindowsOverAGateway : public ::testing::Test {
  protected:
    WindowsOverAGateway() {
        testsupport::ResetLinkState();
        std::string error;
        host.emplace(display);
        listening = host->Listen("tcp://127.0.0.1:0", error);
        EXPECT_TRUE(listening) << error;
        com1.emplace(0, host->Address());
        host->Start();
        app::DestroyForms();
        app::CreateForms();
    }
    ~WindowsOverAGateway() override {
        app::DestroyForms();
        if (host) host->Stop();
        testsupport::ResetLinkState();
    }

    platform::MessageBoxResponder boxes;
    sim::Display display;
    std::optional<sim::TcpHost> host;
    bool listening = false;
    std::optional<testsupport::MappedPort> com1;
};

TEST_F(WindowsOverAGateway, TheBrightnessWindowReadsAndWrites) {
    ASSERT_TRUE(listening);
    Form6->Show();
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton2"));  // "Leer"
    EXPECT_EQ(Find<ui::Edit>(Form6, "Edit1")->Text(), "80");
    EXPECT_EQ(Find<ui::Edit>(Form6, "Edit2")->Text(), "20");
    harness::Type(Find<ui::Edit>(Form6, "Edit1"), "55");
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton1"));  // "Enviar"
    EXPECT_EQ(display.Register(4025), 55u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(linkSettings.isOpen, 1);
}

// A gateway that drops the connection and takes no new one is a port that cannot be opened:
// the window's action ends silently, and standard error says what became of the connection.
TEST_F(WindowsOverAGateway, AGatewayThatWentAwayEndsTheActionSilently) {
    ASSERT_TRUE(listening);
    Form6->Show();
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton2"));  // "Leer": connected
    ASSERT_EQ(linkSettings.isOpen, 1);
    host.reset();  // the connection and the listening port closed
    testing::internal::CaptureStderr();
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton2"));  // "Leer"
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton1"));  // "Enviar"
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_NE(said.find("dropped: closed by the gateway"), std::string::npos) << said;
    EXPECT_NE(said.find("connection refused"), std::string::npos) << said;
}

// A gateway that drops the connection in the middle of a reply: the window's action ends as
// when its port cannot be opened, without a message box, and the next action connects again.
TEST_F(WindowsOverAGateway, AConnectionDroppedMidReplyEndsTheActionSilently) {
    testsupport::LoopbackPeer peer;
    testsupport::MappedPort com2{1, peer.Url("tcp")};
    linkSettings.port = 1;
    std::vector<std::uint8_t> request;
    bool again = false;
    std::thread gateway([&] {
        if (!peer.Accept(5000)) return;
        request = peer.Receive(8, 5000);
        peer.Send({1, 3, 8, 0});  // half a reply, then the connection goes
        peer.Hang();
        again = peer.Accept(10000);
    });
    Form6->Show();
    testing::internal::CaptureStderr();
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton2"));  // "Leer"
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(request.size(), 8u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_NE(said.find("dropped: closed by the gateway"), std::string::npos) << said;
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton2"));  // "Leer" again: a new connection
    gateway.join();
    EXPECT_TRUE(again);
}

// The change of the display's line does what its window always did: the display takes the new
// speed, the gateway's serial side does not, so the read-back finds nobody there.
TEST_F(WindowsOverAGateway, TheDisplaysSpeedChangedThroughAGatewayLosesIt) {
    ASSERT_TRUE(listening);
    Form3->Show();
    harness::Select(Find<ui::ComboBox>(Form3, "ComboBox2"), 4);  // 19200
    Click(Find<ui::SpeedButton>(Form3, "SpeedButton1"));         // "Cambiar"
    EXPECT_EQ(display.Baud(), 19200u);
    EXPECT_EQ(linkSettings.baudIndex, 4);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Error de Communicaciones");
}

// The port list names the gateway and whether it takes a connection; a gateway that refuses is
// a port that cannot be opened: no box, one line on standard error.
TEST_F(WindowsOverAGateway, AnUnreachableGatewayIsSilentButForItsTooltipAndOneLine) {
    testsupport::LoopbackPeer gone;
    const std::string url = gone.Url("tcp");
    gone.Refuse();
    testsupport::MappedPort com2{1, url};
    Form2->Show();
    Form2->WaitForPortChecks();
    const ui::ComboBox* ports = Find<ui::ComboBox>(Form2, "ComboBox1");
    const std::string ready = ports->ItemHint(0);
    const std::string refused = ports->ItemHint(1);
    EXPECT_NE(ready.find(host->Address()), std::string::npos) << ready;
    EXPECT_NE(ready.find("accepts a connection"), std::string::npos) << ready;
    EXPECT_NE(refused.find("connection refused"), std::string::npos) << refused;
    Form2->Hide();

    linkSettings.port = 1;
    Form6->Show();
    testing::internal::CaptureStderr();
    Click(Find<ui::SpeedButton>(Form6, "SpeedButton2"));  // "Leer"
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_NE(said.find("cannot open COM2 (" + url + "): cannot connect to 127.0.0.1 port"),
              std::string::npos)
        << said;
}

}  // namespace
