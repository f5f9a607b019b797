// The display lines window against the simulated display, on the virtual clock.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "app/Main.h"
#include "dialogs/Wyswietlanie.h"
#include "link/Modbus.h"
#include "tests/support/DialogHarness.h"

using harness::Click;
using harness::Find;
using harness::Type;

namespace {

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// The designer names of one line's controls.
struct LineControls {
    const char* group;
    const char* digits;
    const char* format;
    const char* shownRegister;
    const char* alarm;
    const char* value1;
    const char* value2;
};
constexpr LineControls kLines[4] = {
    {"GroupBox1", "Edit1", "ComboBox1", "ComboBox2", "CheckBox1", "Edit7", "Edit8"},
    {"GroupBox2", "Edit2", "ComboBox3", "ComboBox4", "CheckBox2", "Edit5", "Edit6"},
    {"GroupBox3", "Edit3", "ComboBox5", "ComboBox6", "CheckBox3", "Edit9", "Edit10"},
    {"GroupBox4", "Edit4", "ComboBox7", "ComboBox8", "CheckBox4", "Edit11", "Edit12"},
};

class DisplayLines : public harness::DialogTest {
  protected:
    DisplayLines() { Form4->Show(); }
    ~DisplayLines() override { Form4->Hide(); }

    ui::Edit* Edit(const char* name) { return Find<ui::Edit>(Form4, name); }
    ui::ComboBox* List(const char* name) { return Find<ui::ComboBox>(Form4, name); }
    ui::CheckBox* Box(const char* name) { return Find<ui::CheckBox>(Form4, name); }
    void Send() { Click(Find<ui::SpeedButton>(Form4, "SpeedButton1")); }
    void Read() { Click(Find<ui::SpeedButton>(Form4, "SpeedButton2")); }
    // Every line's digits acceptable, so that one field can be tried alone.
    void AcceptableDigits() {
        for (const LineControls& line : kLines) Type(Edit(line.digits), "4");
    }
    void ExpectOnlyBox(const char* text, platform::MsgIcon icon) {
        ASSERT_EQ(boxes.Boxes().size(), 1u) << text;
        EXPECT_EQ(boxes.Boxes()[0].text, text);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        EXPECT_EQ(boxes.Boxes()[0].icon, icon);
    }
    // The start register of the last request the display served.
    int LastRequestStart() const {
        const std::vector<std::vector<std::uint8_t>> requests = display.RecentRequests();
        if (requests.empty() || requests.back().size() < 4) return -1;
        return requests.back()[2] << 8 | requests.back()[3];
    }
};

TEST_F(DisplayLines, TheFormWithItsGroupsListsAndButtons) {
    EXPECT_EQ(Form4->Caption(), std::string("Configurar Visualización"));
    const char* titles[] = {"Linea I", "Linea II", "Linea III", "Linea IV"};
    for (int n = 0; n < 4; ++n) {
        const LineControls& line = kLines[n];
        auto* group = Find<ui::GroupBox>(Form4, line.group);
        EXPECT_EQ(group->Caption(), titles[n]);
        for (const char* name :
             {line.digits, line.format, line.shownRegister, line.alarm, line.value1, line.value2})
            EXPECT_EQ(Find<ui::Control>(Form4, name)->Parent(), group) << name;
        ui::ComboBox* formats = List(line.format);
        ASSERT_EQ(formats->Count(), 7);
        EXPECT_EQ(formats->ItemText(0), "0");
        EXPECT_EQ(formats->ItemText(3), "float 0.000");
        EXPECT_EQ(formats->ItemText(4), "integer 0.0");
        ui::ComboBox* registers = List(line.shownRegister);
        ASSERT_EQ(registers->Count(), 150);
        EXPECT_EQ(registers->ItemText(0), "7500");
        EXPECT_EQ(registers->ItemText(149), "7649");
        EXPECT_EQ(Box(line.alarm)->Caption(), "Activar alarma");
    }
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Numero de digitos"},    {"Label2", "Formato"},
        {"Label3", "Registro visualizado"}, {"Label13", "<=>"},
        {"Label10", "Numero de digitos"},   {"Label16", "<=>"},
    };
    for (auto [name, text] : labels) EXPECT_EQ(Find<ui::Label>(Form4, name)->Text(), text) << name;
    const std::pair<const char*, const char*> buttons[] = {
        {"SpeedButton1", "Enviar configuración"},
        {"SpeedButton2", "Leer configuración"},
        {"SpeedButton3", "Cerrar"},
    };
    for (auto [name, text] : buttons)
        EXPECT_EQ(Find<ui::SpeedButton>(Form4, name)->Caption(), std::string(text)) << name;
    auto* timer = Find<ui::Timer>(Form4, "Timer1");
    EXPECT_EQ(timer->Interval(), 500);
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(Form4->FrameKind(), ui::Frame::FixedDialog) << "no maximise box, a fixed size";
}

TEST_F(DisplayLines, TheRegisterListDropsDownEightRowsAndScrollsToTheRest) {
    Form4->Show();
    for (const LineControls& line : kLines) {
        const harness::DroppedList registers = harness::DropDown(List(line.shownRegister));
        EXPECT_EQ(registers.rowsShown, 8) << line.shownRegister;
        EXPECT_EQ(registers.rowHeight, 16) << line.shownRegister;
        EXPECT_TRUE(registers.scrolls) << line.shownRegister;
    }
    Form4->Close();
}

TEST_F(DisplayLines, TabOrderGoesFieldByFieldAndLineByLine) {
    std::vector<std::string> wanted;
    for (const LineControls& line : kLines)
        for (const char* name :
             {line.digits, line.format, line.shownRegister, line.alarm, line.value1, line.value2})
            wanted.push_back(name);
    for (const char* button : {"SpeedButton1", "SpeedButton2", "SpeedButton3"})
        wanted.push_back(button);
    EXPECT_EQ(harness::TabOrder(Form4), wanted);
}

TEST_F(DisplayLines, TheFirstShowingShowsTheEmptyImage) {
    for (const LineControls& line : kLines) {
        EXPECT_EQ(Edit(line.digits)->Text(), "0");
        EXPECT_EQ(harness::ChosenText(List(line.format)), "0");
        EXPECT_EQ(harness::ChosenText(List(line.shownRegister)), "7500");
        EXPECT_FALSE(Box(line.alarm)->Checked());
        EXPECT_EQ(Edit(line.value1)->Text(), "0");
        EXPECT_EQ(Edit(line.value2)->Text(), "0");
    }
    EXPECT_EQ(display.RequestsServed(), 0) << "showing reads nothing";
}

TEST_F(DisplayLines, DigitsAreCheckedLineByLine) {
    struct Case {
        int line;
        const char* text;
        bool taken;
    };
    std::vector<Case> cases = {{0, "0", false}, {1, "0", true}, {2, "0", true}, {3, "0", true}};
    for (int line = 0; line < 4; ++line) {
        cases.push_back({line, "20", true});
        cases.push_back({line, "21", false});
        cases.push_back({line, "-1", false});
        cases.push_back({line, "abc", false});
    }
    for (const Case& c : cases) {
        boxes.Clear();
        AcceptableDigits();
        Type(Edit(kLines[c.line].digits), c.text);
        EXPECT_EQ(Form4->StoreLines(), c.taken) << c.line << " " << c.text;
        if (c.taken) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.line << " " << c.text;
            EXPECT_EQ(registerImage.Value(4006 + 4 * c.line),
                      static_cast<std::uint32_t>(std::stoi(c.text)));
        } else {
            ExpectOnlyBox("Error en el número de digitos", platform::MsgIcon::Information);
        }
    }
}

TEST_F(DisplayLines, AlarmValuesMustBeFiniteSingles) {
    struct Case {
        const char* text;
        bool taken;
    };
    const Case cases[] = {{"1,5", false},  {"1.5", true}, {"-2e3", true},
                          {"1e39", false}, {"", false},   {"INF", false}};
    AcceptableDigits();
    for (const Case& c : cases) {
        boxes.Clear();
        Type(Edit("Edit8"), c.text);
        EXPECT_EQ(Form4->StoreLines(), c.taken) << c.text;
        if (c.taken) {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.text;
            EXPECT_EQ(registerImage.FloatAt(7611), std::stof(c.text)) << c.text;
        } else {
            ExpectOnlyBox("Error en el alarma valor", platform::MsgIcon::Information);
        }
    }
}

TEST_F(DisplayLines, PointOneSentAndReadBackShowsAsASingle) {
    AcceptableDigits();
    Type(Edit("Edit7"), "0.1");
    Send();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(display.Register(7610), Bits(0.1f));
    EXPECT_EQ(display.Register(4006), 4u);
    EXPECT_EQ(linkSettings.isOpen, 1) << "a send leaves the port open";

    Type(Edit("Edit7"), "5");
    Read();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Edit("Edit7")->Text(), "0.100000001490116");
    EXPECT_EQ(linkSettings.isOpen, 0) << "a read leaves the port closed";
    EXPECT_EQ(clock.SleptMs(), 4 * 500);
}

TEST_F(DisplayLines, ARefusedFieldInLineThreeKeepsTheLinesBeforeItAndSendsNothing) {
    Type(Edit("Edit1"), "7");
    harness::Select(List("ComboBox1"), 2);
    harness::Select(List("ComboBox2"), 10);
    Box("CheckBox1")->SetChecked(true);
    Type(Edit("Edit7"), "1.5");
    Type(Edit("Edit8"), "-2e3");
    Type(Edit("Edit2"), "12");
    harness::Select(List("ComboBox4"), 149);
    Type(Edit("Edit3"), "21");
    Send();
    ExpectOnlyBox("Error en el número de digitos", platform::MsgIcon::Information);
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_TRUE(display.RecentRequests().empty());
    EXPECT_EQ(linkSettings.isOpen, 0) << "the port is not touched";
    EXPECT_EQ(registerImage.Value(4006), 7u);
    EXPECT_EQ(registerImage.Value(4007), 2u);
    EXPECT_EQ(registerImage.Value(4008), 10u);
    EXPECT_EQ(registerImage.Value(4009), 1u);
    EXPECT_EQ(registerImage.FloatAt(7611), -2000.0f);
    EXPECT_EQ(registerImage.Value(4010), 12u);
    EXPECT_EQ(registerImage.Value(4012), 149u);
    EXPECT_EQ(registerImage.Value(4014), 0u);

    Form4->Close();
    Form4->Show();
    EXPECT_EQ(Edit("Edit1")->Text(), "7");
    EXPECT_EQ(harness::ChosenText(List("ComboBox1")), "float 0.00");
    EXPECT_EQ(harness::ChosenText(List("ComboBox2")), "7510");
    EXPECT_TRUE(Box("CheckBox1")->Checked());
    EXPECT_EQ(Edit("Edit7")->Text(), "1.5");
    EXPECT_EQ(Edit("Edit8")->Text(), "-2000");
    EXPECT_EQ(Edit("Edit2")->Text(), "12");
    EXPECT_EQ(harness::ChosenText(List("ComboBox4")), "7649");
    EXPECT_EQ(Edit("Edit3")->Text(), "0") << "what was not taken is replaced";
}

TEST_F(DisplayLines, ValuesOutsideTheListsShowNoSelectionAndGoBackAs65535) {
    display.SetRegister(4007, 7);
    display.SetRegister(4012, 150);
    Read();
    EXPECT_EQ(List("ComboBox1")->ItemIndex(), -1);
    EXPECT_EQ(harness::ChosenText(List("ComboBox1")), "");
    EXPECT_EQ(List("ComboBox4")->ItemIndex(), -1);
    EXPECT_EQ(harness::ChosenText(List("ComboBox3")), "0") << "the other lines as read";

    Send();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(registerImage.Value(4007), 0xFFFFFFFFu) << "no selection is stored as -1";
    EXPECT_EQ(display.Register(4007), 65535u);
    EXPECT_EQ(display.Register(4012), 65535u);
    EXPECT_EQ(display.Register(4011), 0u);
}

TEST_F(DisplayLines, TheAlarmBoxFollowsItsRegisterBothWays) {
    for (const LineControls& line : kLines) Box(line.alarm)->SetChecked(true);
    Read();  // the display has line I's alarm on and the others off
    EXPECT_TRUE(Box("CheckBox1")->Checked());
    EXPECT_FALSE(Box("CheckBox2")->Checked()) << "a register of 0 clears the tick";
    EXPECT_FALSE(Box("CheckBox3")->Checked());
    EXPECT_FALSE(Box("CheckBox4")->Checked());

    display.SetRegister(4009, 0);
    display.SetRegister(4021, 1);
    Read();
    EXPECT_FALSE(Box("CheckBox1")->Checked());
    EXPECT_FALSE(Box("CheckBox2")->Checked());
    EXPECT_FALSE(Box("CheckBox3")->Checked());
    EXPECT_TRUE(Box("CheckBox4")->Checked()) << "line IV's register ticks CheckBox4 only";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DisplayLines, ANanAlarmPatternShowsAsNanAndIsNotSentBack) {
    display.SetRegister(7611, 0x7FC00000u);
    Read();
    EXPECT_EQ(Edit("Edit8")->Text(), "NAN");
    const int served = display.RequestsServed();
    Send();
    ExpectOnlyBox("Error en el alarma valor", platform::MsgIcon::Information);
    EXPECT_EQ(display.RequestsServed(), served) << "nothing sent";
    EXPECT_EQ(registerImage.Value(7611), 0x7FC00000u) << "nothing stored over it";
}

TEST_F(DisplayLines, WithNoPortAReadSaysNothingAndRefillsTheControls) {
    NoSerialPort();
    Type(Edit("Edit1"), "9");
    Box("CheckBox2")->SetChecked(true);
    Read();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Edit("Edit1")->Text(), "0");
    EXPECT_FALSE(Box("CheckBox2")->Checked());

    Type(Edit("Edit1"), "9");
    Send();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(registerImage.Value(4006), 9u) << "the image holds what was taken";
    EXPECT_EQ(display.RequestsServed(), 0);
}

TEST_F(DisplayLines, ASecondBlockTimingOutLeavesTheFirstOneShownAndThePortClosed) {
    registerImage.SetFloat(7610, 3.5f);
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer, blocks::kAlarmValues));
    Read();
    ExpectOnlyBox("Error de Comunicaciones", platform::MsgIcon::Error);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(Edit("Edit1")->Text(), "4") << "the new lines";
    EXPECT_EQ(harness::ChosenText(List("ComboBox1")), "float 0.0");
    EXPECT_EQ(Edit("Edit7")->Text(), "3.5") << "beside the old alarm values";
    EXPECT_EQ(Edit("Edit8")->Text(), "0");
    EXPECT_FALSE(Find<ui::Timer>(Form4, "Timer1")->Enabled());
    EXPECT_TRUE(Form4->TimedOut());
}

// As after a short reply: the message, the port closed, the controls refilled from the image
// (what the blocks read before the rejected one stored, and nothing after it).
TEST_F(DisplayLines, AReplyThatFailsItsCheckEndsTheReadAsAShortOneDoes) {
    for (const RegisterBlock& block : {blocks::kDisplayLines, blocks::kAlarmValues}) {
        for (sim::Fault fault : harness::kRejectedReplies) {
            SCOPED_TRACE(std::string(sim::FaultName(fault)) + " in " +
                         std::to_string(block.start));
            registerImage.Slot(4006) = 0;
            registerImage.SetFloat(7610, 3.5f);
            boxes.Clear();
            display.ClearFaults();
            display.AddFault(sim::FaultSwitch(fault, block));
            const int before = display.RequestsServed();
            Read();
            ExpectOnlyBox("Error de Comunicaciones", platform::MsgIcon::Error);
            EXPECT_EQ(linkSettings.isOpen, 0);
            const bool linesRead = block.start != blocks::kDisplayLines.start;
            EXPECT_EQ(display.RequestsServed() - before, linesRead ? 2 : 1);
            EXPECT_EQ(Edit("Edit1")->Text(), linesRead ? "4" : "0");
            EXPECT_EQ(Edit("Edit7")->Text(), "3.5") << "the alarm values the image held";
        }
    }
}

TEST_F(DisplayLines, AnUnansweredLinesWriteKeepsTheAlarmValuesBackAndThePortOpen) {
    AcceptableDigits();
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer, blocks::kDisplayLines));
    Send();
    ExpectOnlyBox("Error de Comunicaciones", platform::MsgIcon::Error);
    EXPECT_EQ(display.RequestsServed(), 1);
    EXPECT_EQ(LastRequestStart(), 4006);
    EXPECT_EQ(linkSettings.isOpen, 1);
    EXPECT_FALSE(Form4->TimedOut()) << "cleared before the message";
}

TEST_F(DisplayLines, AWriteAcknowledgementWithAWrongCrcCountsAsAnswered) {
    AcceptableDigits();
    display.AddFault(sim::FaultSwitch(sim::Fault::BadCrc));
    Send();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(display.RequestsServed(), 2);
    EXPECT_EQ(LastRequestStart(), 7610);
    EXPECT_EQ(modbusLink().PendingBytes(), 0) << "the acknowledgement was read and dropped";
}

TEST_F(DisplayLines, ASendReopensAnOpenPortWithTheLinkSettings) {
    AcceptableDigits();
    ASSERT_TRUE(OpenIfClosed());
    linkSettings.framing = 0;  // 8n1, which the display (8n2) does not answer
    Send();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    EXPECT_EQ(display.RequestsServed(), 0) << "the open 8n2 port was not used as it was";
}

TEST_F(DisplayLines, Timer1MarksTheWaitTimedOutAndStops) {
    auto* timer = Find<ui::Timer>(Form4, "Timer1");
    timer->Start();
    Form4->Timer1Timer();
    EXPECT_FALSE(timer->Enabled());
    EXPECT_TRUE(Form4->TimedOut());
}

TEST_F(DisplayLines, TheMenuButtonOpensTheWindowAndCerrarClosesIt) {
    Form4->Hide();
    harness::WithModal([] { Click(Form1->SpeedButton1); },
                       [](ui::Form* dialog) {
                           EXPECT_EQ(dialog, Form4);
                           Click(Find<ui::SpeedButton>(dialog, "SpeedButton3"));
                       });
    EXPECT_FALSE(Form4->Visible());
}

}  // namespace
