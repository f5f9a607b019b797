// The change of the display's line through a real COM port of Windows: under wine, the port that
// HT527X_TEST_DISPLAY_COM names (wine's registry maps it to a native ht527x-sim's
// pseudo-terminal, tests/windows/program-under-wine.sh) reconfigures, the display follows, and
// the window's link finds it at its new line. Skipped where no such port is given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/Forms.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/Environment.h"
#include "tests/support/LinkState.h"

namespace {

TEST(ZmianaThroughACom, TheDisplayMovesTo8o1At19200Address5AndIsFoundThere) {
    const char* com = std::getenv("HT527X_TEST_DISPLAY_COM");
    if (!com || !*com) GTEST_SKIP() << "no COM port to a display (HT527X_TEST_DISPLAY_COM)";
    testsupport::ResetLinkState();
    platform::formatSettings() = platform::FormatSettings{};
    testsupport::MappedPort com1(0, com);
    platform::MessageBoxResponder boxes;
    app::DestroyForms();
    app::CreateForms();

    Form3->Show();
    harness::Select(Form3->ComboBox1, 3);  // 8o1: a pseudo-terminal cannot carry even parity
    harness::Select(Form3->ComboBox2, 4);  // 19200
    harness::Type(Form3->Edit1, "5");
    harness::Click(Form3->SpeedButton1);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, "Enviar configurción comunicaciones");
    EXPECT_EQ(linkSettings.framing, 3);
    EXPECT_EQ(linkSettings.baudIndex, 4);
    EXPECT_EQ(linkSettings.deviceAddress, 5);

    // The display answers at its new line: address, framing and speed as the window sent them.
    registerImage.Slot(4000) = 0;
    EXPECT_EQ(ReadExchange(4000, 3, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4000), 5u);
    EXPECT_EQ(registerImage.Value(4001), 3u);
    EXPECT_EQ(registerImage.Value(4002), 4u);
    Form3->Hide();
    app::DestroyForms();
    testsupport::ResetLinkState();
}

}  // namespace
