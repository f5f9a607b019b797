// The windows from the keyboard alone: the main menu's buttons take the focus and the arrow keys
// move it, Enter opens, Tab goes from the fields to the buttons, Space presses, and Escape does
// what the close box does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Informacje.h"
#include "app/Main.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Uart.h"
#include "link/Modbus.h"
#include "tests/support/DialogHarness.h"

using harness::Find;
using harness::Key;
using harness::PressKey;

namespace {

// Works the forms by key presses alone and follows the focus by control name. A window must be
// shown and activated and its events processed before the focus can be asked for, so each case
// begins with those steps. Modal windows are handled inside the second function given to
// WithModal, which has to leave them closed for the opening call to return.
class Keyboard : public harness::DialogTest {};

TEST_F(Keyboard, TheBrightnessIsReadWithTheKeyboardAlone) {
    // A value other than the 80 that the display starts with, so the 64 seen later must come from
    // this register.
    display.SetRegister(4025, 64);
    Form1->Show();
    harness::Activate(Form1);
    harness::ProcessEvents();
    ASSERT_EQ(harness::Focused(), "SpeedButton4") << "the menu's first button has the focus";
    EXPECT_EQ(PressKey(Key::Down), "SpeedButton1");
    EXPECT_EQ(PressKey(Key::Down), "SpeedButton2");
    EXPECT_EQ(PressKey(Key::Down), "SpeedButton3");
    // Up goes back one button, and Right then goes forward just as Down does, which leaves the
    // focus on the button that opens Form6.
    EXPECT_EQ(PressKey(Key::Up), "SpeedButton2");
    EXPECT_EQ(PressKey(Key::Right), "SpeedButton3");

    // Set inside the modal function and checked after it, so the test cannot pass if Enter opened
    // nothing or another form.
    bool opened = false;
    harness::WithModal([] { PressKey(Key::Enter); },
                       [&](ui::Form* dialog) {
                           opened = dialog == Form6;
                           harness::Activate(dialog);
                           harness::ProcessEvents();
                           EXPECT_EQ(harness::Focused(), "DateTimePicker1");
                           // The fifth Tab lands on SpeedButton2, and that is why the Space below
                           // presses Leer. A change of tab order would press another control.
                           EXPECT_EQ(harness::PressTab(5),
                                     (std::vector<std::string>{"Edit1", "DateTimePicker2",
                                                               "Edit2", "SpeedButton1",
                                                               "SpeedButton2"}));
                           PressKey(Key::Space);  // "Leer"
                           EXPECT_EQ(Find<ui::Edit>(Form6, "Edit1")->Text(), "64");
                           PressKey(Key::Escape);
                           EXPECT_FALSE(Form6->Visible()) << "Escape closes it";
                       });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(boxes.Boxes().empty());
    // Only the Leer exchange counts. Opening the window and closing it with Escape send nothing.
    EXPECT_EQ(display.RequestsServed(), 1);
    Form1->Hide();
}

TEST_F(Keyboard, EnterPressesTheFocusedButtonOfADialog) {
    harness::WithModal([] { Form2->ShowModal(); },
                       [&](ui::Form* dialog) {
                           harness::Activate(dialog);
                           harness::ProcessEvents();
                           EXPECT_EQ(harness::Focused(), "ComboBox1");
                           EXPECT_EQ(harness::PressTab(3), (std::vector<std::string>{
                                                               "ComboBox2", "ComboBox3", "Edit1"}));
                           harness::Type(Find<ui::Edit>(Form2, "Edit1"), "7");
                           // The focus ends on SpeedButton1, the button that Enter then presses.
                           // SpeedButton3 comes before it in the tab order despite its higher
                           // number.
                           EXPECT_EQ(harness::PressTab(2), (std::vector<std::string>{
                                                               "SpeedButton3", "SpeedButton1"}));
                           PressKey(Key::Enter);  // "Cerrar" takes the settings over
                           EXPECT_FALSE(Form2->Visible());
                       });
    // Checked after the window has closed, because the typed 7 is taken over when Cerrar is
    // pressed.
    EXPECT_EQ(linkSettings.deviceAddress, 7);
}

// The main menu's close box ends the program and the about window has none: Escape is nothing
// to either.
TEST_F(Keyboard, EscapeLeavesWindowsWithoutACloseBoxOpen) {
    Form1->Show();
    harness::Activate(Form1);
    harness::ProcessEvents();
    PressKey(Key::Escape);
    EXPECT_TRUE(Form1->Visible());
    harness::WithModal([] { Form10->ShowModal(); },
                       [&](ui::Form* dialog) {
                           harness::Activate(dialog);
                           harness::ProcessEvents();
                           // Some control must have the focus first, or an Escape that reached
                           // nothing would pass for one that was ignored.
                           ASSERT_FALSE(harness::Focused().empty());
                           PressKey(Key::Escape);
                           EXPECT_TRUE(Form10->Visible());
                           // Escape left the window open, so it has to be closed here for
                           // ShowModal to return.
                           Form10->Close();
                       });
    Form1->Hide();
}

}  // namespace
