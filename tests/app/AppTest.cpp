// Start-up, the main menu and the about window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/Forms.h"
#include "app/Informacje.h"
#include "app/Main.h"
#include "dialogs/Czas.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Status.h"
#include "dialogs/Uart.h"
#include "dialogs/Urzadzenia.h"
#include "dialogs/Wspolczynniki.h"
#include "dialogs/Wyswietlanie.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Shell.h"
#include "support/FakePort.h"
#include "tests/support/DialogHarness.h"

using harness::Click;
using harness::Find;

namespace {

// Start-up on a line that records everything, to see that nothing is sent.
class StartUp : public ::testing::Test {
  protected:
    // The port member is built before this body runs, so the recording line is already in place
    // when the forms are created. Destroying the forms first gives CreateForms a clean start even
    // if an earlier test left some behind.
    StartUp() {
        platform::formatSettings() = platform::FormatSettings{};
        app::DestroyForms();
        app::CreateForms();
    }
    // The body of the destructor runs before the members go, so the forms are torn down while the
    // recording line still exists.
    ~StartUp() override { app::DestroyForms(); }
    testsupport::FakePortFixture port;
};

TEST_F(StartUp, LinkDefaultsPresetsAndNothingSent) {
    EXPECT_EQ(linkSettings.port, 0);     // COM1
    EXPECT_EQ(linkSettings.framing, 1);  // 8n2
    // The setting holds an index, not a speed, so it is looked up in the table. The check holds
    // wherever 9600 stands in it.
    EXPECT_EQ(baudTable[linkSettings.baudIndex], 9600u);
    EXPECT_EQ(linkSettings.deviceAddress, 1);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_FALSE(modbusLink().portOpen());
    // Nothing has been read from a device at this point, so these three values can only be
    // presets.
    EXPECT_EQ(registerImage.Value(4000), 1u);
    EXPECT_EQ(registerImage.Value(4001), 1u);
    EXPECT_EQ(registerImage.Value(4002), 2u);
    // Both checks are needed: a port that was opened but stayed silent would pass the second one
    // alone.
    EXPECT_EQ(port.line.opens, 0);
    EXPECT_TRUE(port.line.written.empty());
}

TEST_F(StartUp, DatesReadYearMonthDayAndNumbersUseAFullStop) {
    EXPECT_EQ(platform::DateToText({2005, 3, 7}), "2005-03-07");
    // Reading is looser than writing: single-digit months and days are accepted, while DateToText
    // pads them to two digits.
    EXPECT_EQ(platform::TextToDate("2005-3-7"), (platform::Date{2005, 3, 7}));
    EXPECT_EQ(platform::FloatToText(1.5), "1.5");
    EXPECT_EQ(platform::formatSettings().longDateFormat, "yyyy/mm/dd");
}

TEST_F(StartUp, WindowsAreCreatedOnceInOrderAndHidden) {
    // The start-up order, each window its unit's one instance.
    const std::vector<ui::Form*> expected = {Form1, Form2, Form3, Form4, Form5,
                                             Form6, Form7, Form8, Form9, Form10};
    // Comparing the whole vectors checks the number of windows, their order and their identity at
    // once.
    EXPECT_EQ(app::Forms(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A fatal check, because the next lines dereference the pointer.
        ASSERT_NE(expected[i], nullptr) << "Form" << i + 1;
        EXPECT_EQ(expected[i]->Name(), "Form" + std::to_string(i + 1));
        EXPECT_FALSE(expected[i]->Visible()) << "Form" << i + 1;
    }
    app::CreateForms();
    // The expected pointers were taken before the second call, so windows added to the list would
    // fail here as well.
    EXPECT_EQ(app::Forms(), expected) << "a second call creates nothing";
}

class MainMenu : public harness::DialogTest {};

TEST_F(MainMenu, SixButtonsInOrderWithTheirCaptions) {
    // The order of the table is the order on screen from top to bottom, not that of the numbers in
    // the names. The trailing spaces belong to the captions and are compared too.
    const std::pair<const char*, const char*> expected[] = {
        {"SpeedButton4", "Configurar Comunicaciones      "},
        {"SpeedButton1", "Configurar Visualización            "},
        {"SpeedButton2", "Configurar Fecha/Hora             "},
        {"SpeedButton3", "Brillo                                         "},
        {"SpeedButton5", "Mostrar estado                         "},
        {"SpeedButton6", "Anadir Dispositivos                  "},
    };
    Form1->Show();  // as the program shows its main window
    EXPECT_EQ(Form1->Caption(), "HT-52-7x");
    EXPECT_EQ(Form1->FrameKind(), ui::Frame::MainWindow) << "a minimise box, no maximise box";
    // Looking the buttons up by name would not notice a seventh one, so they are counted. The cast
    // gives null for other components, which adds 0.
    int buttons = 0;
    for (ui::Component* component : Form1->Components())
        buttons += dynamic_cast<ui::SpeedButton*>(component) != nullptr;
    EXPECT_EQ(buttons, 6);
    // Running total of the heights so far. With heights of 30 the tops would have to be 0, 30 and
    // 60, so a gap or an overlap fails at the first button it moves.
    int y = 0;
    for (int i = 0; i < 6; ++i) {
        auto* button = Find<ui::SpeedButton>(Form1, expected[i].first);
        EXPECT_EQ(button->Caption(), expected[i].second);
        EXPECT_TRUE(button->HasGlyph());
        const ui::Rect bounds = button->Bounds();
        EXPECT_EQ(bounds.left, 0) << expected[i].first;
        EXPECT_EQ(bounds.width, Form1->SpeedButton4->Bounds().width);
        EXPECT_EQ(bounds.top, y) << "stacked without gaps, in this order";
        y += bounds.height;
    }
    Form1->Hide();
}

TEST_F(MainMenu, TheAboutWindowOpensModallyClosesAndIsTheSameInstanceNextTime) {
    std::vector<ui::Form*> shown;
    for (int opening = 0; opening < 2; ++opening) {
        // The handler is called directly, as the six menu buttons checked above include no
        // SpeedButton8. The second function receives the open dialog and closes it through its own
        // button.
        harness::WithModal([] { Form1->SpeedButton8Click(); },
                           [&](ui::Form* dialog) {
                               shown.push_back(dialog);
                               Click(Find<ui::SpeedButton>(dialog, "SpeedButton1"));
                           });
        EXPECT_FALSE(Form10->Visible());
    }
    // The same pointer twice shows that closing the window hides it and that the next opening
    // reuses it.
    EXPECT_EQ(shown, (std::vector<ui::Form*>{Form10, Form10}));
}

TEST_F(MainMenu, EachButtonOpensItsDialogModally) {
    const std::pair<ui::SpeedButton*, ui::Form*> entries[] = {
        {Form1->SpeedButton5, Form7},
        {Form1->SpeedButton6, Form8},
    };
    for (auto [button, form] : entries) {
        harness::WithModal([button] { Click(button); },
                           [form](ui::Form* dialog) {
                               // Comparing pointers catches a button wired to the wrong window.
                               EXPECT_EQ(dialog, form);
                               dialog->Close();
                           });
        EXPECT_FALSE(form->Visible()) << form->Name();
    }
}

class Windows : public harness::DialogTest {};

TEST_F(Windows, EveryDropDownListShowsAtMostEightRowsAndScrollsToTheRest) {
    int lists = 0;
    for (ui::Form* window : app::Forms()) {
        window->Show();
        for (ui::Component* component : window->Components()) {
            auto* list = dynamic_cast<ui::ComboBox*>(component);
            if (!list) continue;
            ++lists;
            const harness::DroppedList dropped = harness::DropDown(list);
            const std::string name = window->Name() + "." + list->Name();
            // A list of 5 entries shows 5 rows without scrolling, one of 8 shows 8 without
            // scrolling, and one of 12 shows 8 and scrolls.
            EXPECT_EQ(dropped.rowsShown, std::min(list->Count(), 8)) << name;
            EXPECT_EQ(dropped.scrolls, list->Count() > 8) << name;
        }
        window->Hide();
    }
    // Without this total the test would pass even if no list were found. A combo box added to or
    // removed from a window must be reflected here.
    EXPECT_EQ(lists, 3 + 2 + 8 + 4);  // link settings, change, display lines, slave devices
}

class Harness : public harness::DialogTest {};

TEST_F(Harness, ExchangesReachTheSimulatedDisplayOnCom1InVirtualTime) {
    display.SetRegister(4025, 55);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4025), 55u);
    // The time slept equals the 500 passed to ReadExchange. It is counted on the test clock, so
    // the test need not wait that long.
    EXPECT_EQ(clock.SleptMs(), 500);
    EXPECT_EQ(display.RequestsServed(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Harness, TypingReplacesTheTextOfAnEdit) {
    ui::Edit* edit = Form6->Edit1;
    Form6->Show();
    EXPECT_EQ(edit->Text(), "0");
    // The edit starts with "0", so typing that appended would give "012x". The letter also shows
    // that the edit itself does not filter its input.
    harness::Type(edit, "12x");
    EXPECT_EQ(edit->Text(), "12x");
    harness::Type(edit, "");
    EXPECT_EQ(edit->Text(), "");
    Form6->Hide();
}

class AboutWindow : public harness::DialogTest {};

// NextTitleColour depends only on the colour passed in, so this test needs no window or timer.
TEST(TitleColour, SystemColourThenCyanAndRedInTurn) {
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {
        {ui::kSystemWindowText, 0x00FFFF00u},  // -> cyan
        {0x00FFFF00u, 0x000000FFu},            // cyan -> red
        {0x000000FFu, 0x00FFFF00u},            // red -> cyan
    };
    for (auto [from, to] : steps) EXPECT_EQ(NextTitleColour(from), to) << std::hex << from;
}

TEST_F(AboutWindow, TitleStartsInTheWindowTextColourAndBlinksEvery200Ms) {
    auto* title = Find<ui::Label>(Form10, "Label2");
    auto* timer = Find<ui::Timer>(Form10, "Timer1");
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 200);
    EXPECT_EQ(title->FontColour(), ui::kSystemWindowText);
    const ui::Colour cyan = 0x00FFFF00u, red = 0x000000FFu;
    // Three ticks are needed to show that after red the title returns to cyan and not to the
    // system colour it started with.
    for (ui::Colour expected : {cyan, red, cyan}) {
        ElapseTimer(timer);
        EXPECT_EQ(title->FontColour(), expected);
        EXPECT_EQ(Form10->TitleColour(), expected);
    }
}

TEST_F(AboutWindow, BorderlessWithItsTexts) {
    EXPECT_EQ(Form10->FrameKind(), ui::Frame::Borderless);
    EXPECT_FALSE(Form10->HasCloseBox());
    // The version is written out here, so this text must change together with platform::kVersion.
    const std::pair<const char*, const char*> texts[] = {
        {"Label2", "RQ5  TS9 Configuration software"},
        {"Label4", "Display configuration software"},
        {"Label5", "https://www.example.com"},
        {"Label3", "Ver.: 1.0.0"},
    };
    for (auto [name, text] : texts) EXPECT_EQ(Find<ui::Label>(Form10, name)->Text(), text) << name;
    EXPECT_EQ(Find<ui::SpeedButton>(Form10, "SpeedButton1")->Caption(), "Close");
    const std::pair<const char*, ui::Rect> places[] = {
        {"Label2", {0, 10, 360, 34}},        {"Label4", {16, 58, 220, 18}},
        {"Label5", {16, 78, 220, 18}},       {"Label3", {236, 62, 108, 24}},
        {"SpeedButton1", {0, 108, 360, 30}},
    };
    // Labels and the button are both looked up as ui::Control, which lets one table cover them.
    for (auto [name, place] : places)
        EXPECT_EQ(Find<ui::Control>(Form10, name)->Bounds(), place) << name;
}

TEST_F(AboutWindow, EachClickOnTheLinkStartsTheBrowserOnce) {
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;
    // Clicks are recorded instead of starting a real browser. The function refers to the local
    // vector, so it must not stay installed after the test.
    platform::ProcessStarter previous = platform::SetProcessStarter(
        [&](const std::string& program, const std::vector<std::string>& args) {
            starts.emplace_back(program, args);
        });
    Form10->Show();
    Click(Find<ui::Label>(Form10, "Label5"));
    Click(Find<ui::Label>(Form10, "Label5"));
    // Restored before the checks, so a failure cannot leave the recorder in place for later tests.
    platform::SetProcessStarter(previous);
    const std::pair<std::string, std::vector<std::string>> start{"xdg-open",
                                                                 {"https://www.example.com"}};
    // One entry for each click: a click that was handled twice, or ignored, changes the length.
    EXPECT_EQ(starts, (std::vector{start, start}));
    EXPECT_TRUE(Form10->Visible());
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
