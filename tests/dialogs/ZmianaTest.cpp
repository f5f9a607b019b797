// The change of the display's own serial parameters against the simulated display in the test
// process, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "app/Main.h"
#include "device/ZmianaEncoding.h"
#include "dialogs/Uart.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "tests/support/Environment.h"
#include "tests/support/DialogHarness.h"

using namespace device;

using harness::Click;
using harness::Find;
using platform::MessageBoxCall;
using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

namespace {

// Requests count from one, so 2 lets the display answer the write and keeps it silent from the
// read-back on.
sim::FaultSwitch SilentFromRequest(int n) {
    sim::FaultSwitch silent(sim::Fault::NoAnswer);
    silent.fromRequest = n;
    return silent;
}

// Drives Form3 against the simulated display. Change is the whole operator's path: ShowForm3, then
// Choose, then the click on Cambiar. The tests then compare three places that must agree after a
// good change: the display itself, linkSettings and the register image.
class Zmiana : public harness::DialogTest {
  protected:
    // Form3 as Form2's "Enviar parámetros" leaves it: shown, modeless, from the link settings.
    void ShowForm3() {
        // Showing fills the three fields from linkSettings, so a choice made before it would be
        // overwritten.
        Form3->Show();
        harness::ProcessEvents();
    }
    void Choose(int framing, int speed, const std::string& address) {
        harness::Select(Form3->ComboBox1, framing);
        harness::Select(Form3->ComboBox2, speed);
        harness::Type(Form3->Edit1, address);
    }
    // framing and speed are list positions, not the display's codes: speed 7 picks 115200, whose
    // code is 9. The address is text, so that tests can type input the window must refuse.
    void Change(int framing, int speed, const std::string& address) {
        ShowForm3();
        Choose(framing, speed, address);
        Click(Form3->SpeedButton1);
    }
    static bool Is(const MessageBoxCall& box, const char* text, const char* caption, MsgIcon icon) {
        return box.text == text && box.caption == caption && box.icon == icon;
    }
    // Holds only if exactly two boxes were shown since the last Clear, so a test that makes
    // several changes has to clear them in between. The size is compared first, which keeps
    // shown[0] and shown[1] within range. The second box has the Information icon even when it
    // reports an error.
    bool AskedThenSaid(const char* text, const char* caption) {
        const auto& shown = boxes.Boxes();
        return shown.size() == 2 && Is(shown[0], "Enviar configuración?.", "", MsgIcon::Question) &&
               shown[0].buttons == MsgButtons::OkCancel &&
               Is(shown[1], text, caption, MsgIcon::Information);
    }
};

TEST_F(Zmiana, FormAsCreated) {
    EXPECT_EQ(Form3->Caption(), "Cambiar communicación");
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Precaución: Asegurar que los parámetros"},
        {"Label2", "de comunicaciones sean los correctors "},
        {"Label6", "para la comunicación."},
        {"Label3", "Tipo"},
        {"Label4", "Velocidad"},
        {"Label5", "Dirección"},
    };
    for (auto [name, text] : labels)
        EXPECT_EQ(Find<ui::Label>(Form3, name)->Text(), std::string(text)) << name;
    EXPECT_EQ(Find<ui::ComboBox>(Form3, "ComboBox1")->Count(), 4);
    EXPECT_EQ(Find<ui::ComboBox>(Form3, "ComboBox2")->ItemText(7), "115200");
    // Until the first show the field holds its own name; the address arrives only with ShowForm3
    // below.
    EXPECT_EQ(Find<ui::Edit>(Form3, "Edit1")->Text(), "Edit1");
    EXPECT_EQ(Find<ui::SpeedButton>(Form3, "SpeedButton1")->Caption(), "Cambiar");
    EXPECT_EQ(Find<ui::SpeedButton>(Form3, "SpeedButton2")->Caption(), "Cancelar");
    auto* timer = Find<ui::Timer>(Form3, "Timer1");
    EXPECT_EQ(timer->Interval(), 500);
    EXPECT_FALSE(timer->Enabled());
    const std::vector<std::string> order = harness::TabOrder(Form3);
    const auto speed = std::find(order.begin(), order.end(), "ComboBox2");
    // speed[1] below reads the element after ComboBox2, so both the find and its successor must be
    // inside the list before it is touched.
    ASSERT_NE(speed, order.end());
    ASSERT_NE(speed + 1, order.end());
    EXPECT_EQ(speed[1], "Edit1");

    // Set after the form exists and unlike the defaults (1, 2 and address 1), so the values found
    // below can only have been loaded by the show.
    linkSettings.framing = 3;
    linkSettings.baudIndex = 6;
    linkSettings.deviceAddress = 42;
    ShowForm3();
    EXPECT_FALSE(Form3->Modal());
    EXPECT_EQ(Form3->ComboBox1->ItemIndex(), 3);
    EXPECT_EQ(Form3->ComboBox2->ItemIndex(), 6);
    EXPECT_EQ(Form3->Edit1->Text(), "42");
}

TEST(SpeedCode, ThePcsEightSpeedsInTheDisplaysListOfTen) {
    // The display's codes 5 and 8 have no entry in the PC's list. Position and code are therefore
    // equal up to 4 and then drift apart: 5 gives 6, 6 gives 7 and 7 gives 9.
    const int codes[] = {0, 1, 2, 3, 4, 6, 7, 9};
    for (int index = 0; index < 8; ++index) EXPECT_EQ(SpeedCode(index), codes[index]) << index;
}

// From 8n2 9600 address 1 to 8e1 19200 address 17: the write reaches the display at the old
// settings (it answers nothing else), the display acknowledges and moves, the read-back at the
// new ones is answered, and the PC stays on them.
TEST_F(Zmiana, AFullChangeMovesDisplayAndPcAlike) {
    Change(2, 4, "17");
    EXPECT_TRUE(AskedThenSaid("Enviar configurción comunicaciones", ""));
    EXPECT_EQ(display.Address(), 17);
    EXPECT_EQ(display.FramingCode(), 2);
    // Position 4 and code 4 coincide here, so this check cannot tell a list index from a speed
    // code; the next test uses speeds where they differ.
    EXPECT_EQ(display.SpeedCode(), 4);
    EXPECT_EQ(display.RequestsServed(), 2);  // the write, then the read-back
    EXPECT_EQ(linkSettings.framing, 2);
    EXPECT_EQ(linkSettings.baudIndex, 4);
    EXPECT_EQ(linkSettings.deviceAddress, 17);
    EXPECT_EQ(linkSettings.port, 0);
    EXPECT_EQ(linkSettings.isOpen, 1);
    EXPECT_FALSE(Form3->ReadBackFailed());
    EXPECT_FALSE(Form3->Timer1->Enabled());
    EXPECT_FALSE(Form3->Visible());
    // The waits are summed on the virtual clock, so the total is exact and costs no real time. It
    // is read before the next exchange, which could add to it.
    EXPECT_EQ(clock.SleptMs(), 900);

    // The read-back's reply, left queued, does not spoil the next exchange.
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    // A new show starts from the link settings now in force.
    ShowForm3();
    EXPECT_EQ(Form3->ComboBox1->ItemIndex(), 2);
    EXPECT_EQ(Form3->ComboBox2->ItemIndex(), 4);
    EXPECT_EQ(Form3->Edit1->Text(), "17");
}

TEST_F(Zmiana, TheSpeedCodeReachesTheDisplayAndTheListIndexTheLink) {
    // The first two cases have an index that differs from its code (7 and 9, 5 and 6), which shows
    // up a mix-up of the two; in the third they are equal.
    const struct {
        int index;
        int code;
        std::uint32_t baud;
        const char* address;
    } cases[] = {{7, 9, 115200, "247"}, {5, 6, 38400, "3"}, {4, 4, 19200, "1"}};
    // The cases build on each other: the display and the link stay where the previous change left
    // them. The second write, for instance, has to reach address 247 at 115200 before both move to
    // address 3 at 38400.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        boxes.Clear();
        Change(0, c.index, c.address);
        EXPECT_TRUE(AskedThenSaid("Enviar configurción comunicaciones", ""));
        EXPECT_EQ(display.SpeedCode(), c.code);
        EXPECT_EQ(display.Baud(), c.baud);
        EXPECT_EQ(display.Address(), std::stoi(c.address));
        EXPECT_EQ(registerImage.Value(4002), static_cast<std::uint32_t>(c.code));
        EXPECT_EQ(linkSettings.baudIndex, c.index);
        EXPECT_EQ(baudTable[linkSettings.baudIndex], c.baud);
    }
}

// A display that takes nothing: the PC is on the new settings all the same, and Form2 shows
// them.
TEST_F(Zmiana, ADisplayThatDoesNotMoveLeavesThePcOnTheNewSettings) {
    // Without a fromRequest the fault covers the write as well, so the display stays at address 1
    // while the link goes on to 17.
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    Change(2, 4, "17");
    EXPECT_TRUE(AskedThenSaid("Error de Communicaciones", "Error"));
    EXPECT_TRUE(Form3->ReadBackFailed());
    EXPECT_FALSE(Form3->Visible());
    EXPECT_EQ(display.Address(), 1);
    EXPECT_EQ(linkSettings.framing, 2);
    EXPECT_EQ(linkSettings.baudIndex, 4);
    EXPECT_EQ(linkSettings.deviceAddress, 17);
    // The second function runs while Form2 is open and has to close it, as the modal call in the
    // first returns only then.
    harness::WithModal([] { Form1->SpeedButton4Click(); },
                       [](ui::Form*) {
                           EXPECT_EQ(Form2->ComboBox2->ItemIndex(), 2);
                           EXPECT_EQ(Form2->ComboBox3->ItemIndex(), 4);
                           EXPECT_EQ(Form2->Edit1->Text(), "17");
                           Form2->Close();
                       });
}

// Behind an adapter that hears itself, the read-back's own echo (eight bytes) comes back
// although the display answers nothing after the write: it is no answer.
TEST_F(Zmiana, TheEchoOfTheReadBackIsNoAnswer) {
    // Both faults act together: the write comes back as echo plus acknowledgement, the read-back
    // as echo alone. Only the second exchange may count as failed.
    display.AddFault(sim::FaultSwitch(sim::Fault::Echo));
    display.AddFault(SilentFromRequest(2));
    Change(2, 4, "17");
    EXPECT_EQ(display.Address(), 17);        // it took the write and moved
    EXPECT_EQ(display.RequestsServed(), 2);  // and heard the read-back, whose echo came back
    EXPECT_TRUE(AskedThenSaid("Error de Communicaciones", "Error"));
    EXPECT_EQ(linkSettings.deviceAddress, 17);
}

TEST_F(Zmiana, ARefusedAddressSendsNothingButTheCodesAreInTheImage) {
    // 0 and 248 lie just outside the accepted range 1 to 247. "12x" shows that the whole text has
    // to be a number, not just its beginning.
    for (const char* text : {"0", "248", "-3", "", "abc", "12x"}) {
        SCOPED_TRACE(text);
        boxes.Clear();
        Change(3, 7, text);
        // A single box means the address is judged before the question is asked.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_TRUE(Is(boxes.Boxes()[0], "Error en el Dirección", "Error", MsgIcon::Error));
        EXPECT_TRUE(Form3->Visible());
        // The framing and speed codes enter the image before the address is checked, with list
        // position 7 already turned into code 9. The address register keeps its 1.
        EXPECT_EQ(registerImage.Value(4001), 3u);
        EXPECT_EQ(registerImage.Value(4002), 9u);
        EXPECT_EQ(registerImage.Value(4000), 1u);
    }
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_EQ(linkSettings.framing, 1);
    EXPECT_EQ(linkSettings.baudIndex, 2);
}

TEST_F(Zmiana, CancelAtTheQuestionSendsNothingAndKeepsTheChoice) {
    // Queued before the click, because the question is asked and answered inside Change.
    boxes.QueueAnswer(MsgResult::Cancel);
    Change(2, 5, "33");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(Is(boxes.Boxes()[0], "Enviar configuración?.", "", MsgIcon::Question));
    EXPECT_TRUE(Form3->Visible());
    EXPECT_EQ(Form3->ComboBox1->ItemIndex(), 2);
    EXPECT_EQ(Form3->ComboBox2->ItemIndex(), 5);
    EXPECT_EQ(Form3->Edit1->Text(), "33");
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_EQ(linkSettings.deviceAddress, 1);
}

TEST_F(Zmiana, APortThatCannotBeOpenedSaysSoAndChangesNothing) {
    // Maps port 0 for this scope only, and must be in place before the click opens the port. The
    // question still comes first, so two boxes appear.
    testsupport::MappedPort com1(0, "/dev/ht527x-test-no-such-adapter");
    Change(2, 5, "33");
    EXPECT_TRUE(AskedThenSaid("Error de Communicaciones", "Error"));
    // The message is the same as for a silent display, but here the window stays open and the link
    // keeps its old settings, since the change stops before anything is sent.
    EXPECT_TRUE(Form3->Visible());
    EXPECT_EQ(linkSettings.framing, 1);
    EXPECT_EQ(linkSettings.baudIndex, 2);
    EXPECT_EQ(linkSettings.deviceAddress, 1);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST_F(Zmiana, CancelarClosesAndTheTimerMarksAFailedReadBack) {
    ShowForm3();
    Click(Form3->SpeedButton2);
    EXPECT_FALSE(Form3->Visible());
    EXPECT_TRUE(boxes.Boxes().empty());

    // The handler is called directly rather than waiting for the interval. Starting the timer
    // first makes the last check meaningful: the handler itself must have stopped it.
    Form3->Timer1->Start();
    Form3->Timer1Timer();
    EXPECT_TRUE(Form3->ReadBackFailed());
    EXPECT_FALSE(Form3->Timer1->Enabled());
}

TEST_F(Zmiana, Form2SendButtonLeadsHereAndTheChangeFollows) {
    harness::WithModal([] { Form1->SpeedButton4Click(); },
                       [](ui::Form*) {
                           harness::Select(Form2->ComboBox1, 0);
                           harness::Type(Form2->Edit1, "1");
                           Click(Form2->SpeedButton3);
                       });
    // Form3 is modeless and outlives Form2's modal run. It is already shown here, so the test uses
    // Choose and a click instead of Change, which would show it again.
    ASSERT_TRUE(Form3->Visible());
    Choose(3, 7, "200");
    Click(Form3->SpeedButton1);
    EXPECT_TRUE(AskedThenSaid("Enviar configurción comunicaciones", ""));
    EXPECT_EQ(display.Line().baud, 115200u);
    EXPECT_EQ(display.Address(), 200);
}

}  // namespace
