// The windows need nothing of a toolkit but the control interface: this program links no
// toolkit library (its CTest neighbour reads the binary's dependencies to hold it so), builds
// every window with a toolkit that draws nothing, and runs a window's read and write on the
// simulated display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/Main.h"
#include "dialogs/Jasnosc.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "sim/Display.h"
#include "sim/InProcessLine.h"
#include "tests/support/InertToolkit.h"
#include "tests/support/LinkState.h"

namespace {

class WithoutToolkit : public ::testing::Test {
  protected:
    WithoutToolkit() {
        testsupport::ResetLinkState();
        sim::InstallInProcessLine(display);
        setenv("HT527X_COM1", "sim", 1);
        app::CreateForms();
    }
    ~WithoutToolkit() override {
        app::DestroyForms();
        testsupport::ResetLinkState();
        unsetenv("HT527X_COM1");
        sim::RemoveInProcessLine();
    }

    testsupport::InertToolkit toolkit;
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    platform::MessageBoxResponder boxes;
    sim::Display display;
};

TEST_F(WithoutToolkit, EveryWindowIsBuiltFromItsDescription) {
    ASSERT_EQ(app::Forms().size(), 10u);
    for (std::size_t i = 0; i < app::Forms().size(); ++i) {
        const ui::Form* form = app::Forms()[i];
        EXPECT_EQ(form->Name(), "Form" + std::to_string(i + 1));
        EXPECT_FALSE(form->Components().empty()) << form->Name();
        EXPECT_FALSE(form->Visible()) << form->Name();
    }
    EXPECT_EQ(Form1->Caption(), "HT-52-7x");
    EXPECT_EQ(Form6->SpeedButton2->Caption(), "Leer");
}

TEST_F(WithoutToolkit, AWindowReadsAndWritesTheDisplay) {
    Form6->Show();
    Form6->SpeedButton2->OnClick.Fire();  // "Leer"
    EXPECT_EQ(Form6->Edit1->Text(), "80");
    EXPECT_EQ(Form6->DateTimePicker1->Text(), "06:30:00");
    Form6->Edit1->SetText("55");
    Form6->SpeedButton1->OnClick.Fire();  // "Enviar"
    EXPECT_EQ(display.Register(4025), 55u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(clock.SleptMs(), 1000);
}

}  // namespace
