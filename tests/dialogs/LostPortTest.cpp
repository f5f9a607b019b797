// A port whose device goes away under the link and comes back: the simulated display's pty host
// stopped (its pty closed, as a USB adapter pulled out) and a new one started behind the same
// mapping. The brightness window reads in real time over the real pseudo-terminals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Forms.h"
#include "dialogs/Jasnosc.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "sim/PtyHost.h"
#include "tests/support/Devices.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/LinkState.h"

namespace {

class LostPort : public ::testing::Test {
  protected:
    LostPort() {
        testsupport::ResetLinkState();
        app::DestroyForms();
        app::CreateForms();
    }
    ~LostPort() override {
        app::DestroyForms();
        testsupport::ResetLinkState();
    }
    static std::string LinkPath() {
        return (std::filesystem::temp_directory_path() /
                ("ht527x-lost-" + std::to_string(getpid())))
            .string();
    }
    // A display on a new pty behind the mapping.
    void StartHost(sim::Display& display) {
        host = std::make_unique<sim::PtyHost>(display);
        std::string error;
        ASSERT_TRUE(host->Open(LinkPath(), error)) << error;
        host->Start();
    }
    void Leer() { harness::Click(harness::Find<ui::SpeedButton>(Form6, "SpeedButton2")); }
    std::string DayBrightness() { return harness::Find<ui::Edit>(Form6, "Edit1")->Text(); }

    platform::MessageBoxResponder boxes;
    sim::Display first;
    sim::Display second;
    std::unique_ptr<sim::PtyHost> host;
    testsupport::MappedPort com1{0, LinkPath()};
};

TEST_F(LostPort, TheActionThatFindsItGoneFailsAndTheNextOneOpensItAnew) {
    first.SetRegister(4025, 61);
    second.SetRegister(4025, 62);
    StartHost(first);
    Form6->Show();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(DayBrightness(), "61");
    ASSERT_EQ(linkSettings.isOpen, 1);

    host.reset();  // the device goes away under the open port
    Leer();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Error de Comunicaciones");
    EXPECT_EQ(linkSettings.isOpen, 0) << "closed, so that the next action opens it";
    EXPECT_EQ(DayBrightness(), "61");

    StartHost(second);  // back, on a new pty behind the same path
    boxes.Clear();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(DayBrightness(), "62");
    EXPECT_EQ(linkSettings.isOpen, 1);
    EXPECT_EQ(second.RequestsServed(), 1);
    Form6->Hide();
}

}  // namespace
