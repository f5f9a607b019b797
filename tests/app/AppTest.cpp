// Start-up, the main menu and the about window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTimer>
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
using platform::qt::SpeedButton;

namespace {

// Start-up on a line that records everything, to see that nothing is sent.
class StartUp : public ::testing::Test {
  protected:
    StartUp() {
        platform::formatSettings() = platform::FormatSettings{};
        app::DestroyForms();
        app::CreateForms();
    }
    ~StartUp() override { app::DestroyForms(); }
    testsupport::FakePortFixture port;
};

TEST_F(StartUp, LinkDefaultsPresetsAndNothingSent) {
    EXPECT_EQ(linkSettings.port, 0);     // COM1
    EXPECT_EQ(linkSettings.framing, 1);  // 8n2
    EXPECT_EQ(baudTable[linkSettings.baudIndex], 9600u);
    EXPECT_EQ(linkSettings.deviceAddress, 1);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_FALSE(modbusLink().portOpen());
    EXPECT_EQ(registerImage.Value(4000), 1u);
    EXPECT_EQ(registerImage.Value(4001), 1u);
    EXPECT_EQ(registerImage.Value(4002), 2u);
    EXPECT_EQ(port.line.opens, 0);
    EXPECT_TRUE(port.line.written.empty());
}

TEST_F(StartUp, DatesReadYearMonthDayAndNumbersUseAFullStop) {
    EXPECT_EQ(platform::DateToText({2005, 3, 7}), "2005-03-07");
    EXPECT_EQ(platform::TextToDate("2005-3-7"), (platform::Date{2005, 3, 7}));
    EXPECT_EQ(platform::FloatToText(1.5), "1.5");
    EXPECT_EQ(platform::formatSettings().longDateFormat, "yyyy/mm/dd");
}

TEST_F(StartUp, WindowsAreCreatedOnceInOrderAndHidden) {
    // The start-up order, each window its unit's one instance.
    const std::vector<QWidget*> expected = {Form1, Form2, Form3, Form4, Form5,
                                            Form6, Form7, Form8, Form9, Form10};
    EXPECT_EQ(app::Forms(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(expected[i], nullptr) << "Form" << i + 1;
        EXPECT_EQ(expected[i]->objectName().toStdString(), "Form" + std::to_string(i + 1));
        EXPECT_FALSE(expected[i]->isVisible()) << "Form" << i + 1;
    }
    app::CreateForms();
    EXPECT_EQ(app::Forms(), expected) << "a second call creates nothing";
}

class MainMenu : public harness::DialogTest {};

TEST_F(MainMenu, SixButtonsInOrderWithTheirCaptions) {
    const std::pair<const char*, const char*> expected[] = {
        {"SpeedButton4", "Configurar Comunicaciones      "},
        {"SpeedButton1", "Configurar Visualización            "},
        {"SpeedButton2", "Configurar Fecha/Hora             "},
        {"SpeedButton3", "Brillo                                         "},
        {"SpeedButton5", "Mostrar estado                         "},
        {"SpeedButton6", "Anadir Dispositivos                  "},
    };
    Form1->show();  // as the program shows its main window
    EXPECT_EQ(Form1->windowTitle(), "HT-52-7x");
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(Form1->findChildren<QAbstractButton*>().size(), 6);
    QLayout* layout = Form1->layout();
    ASSERT_EQ(layout->count(), 6);
    EXPECT_EQ(layout->spacing(), 0);
    int y = 0;
    for (int i = 0; i < 6; ++i) {
        auto* button = Find<QAbstractButton>(Form1, expected[i].first);
        EXPECT_EQ(layout->itemAt(i)->widget(), button) << expected[i].first;
        EXPECT_EQ(button->text(), QString::fromUtf8(expected[i].second));
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->width(), Form1->SpeedButton4->width());
        EXPECT_EQ(button->y(), y) << "stacked without gaps";
        y += button->height();
    }
    EXPECT_EQ(Form1->height(), y) << "sized to its buttons";
}

TEST_F(MainMenu, TheAboutWindowOpensModallyClosesAndIsTheSameInstanceNextTime) {
    std::vector<QWidget*> shown;
    for (int opening = 0; opening < 2; ++opening) {
        harness::WithModal([] { Form1->SpeedButton8Click(); },
                           [&](QWidget* dialog) {
                               shown.push_back(dialog);
                               Click(Find<QAbstractButton>(dialog, "SpeedButton1"));
                           });
        EXPECT_FALSE(Form10->isVisible());
    }
    EXPECT_EQ(shown, (std::vector<QWidget*>{Form10, Form10}));
}

TEST_F(MainMenu, EachButtonOpensItsDialogModally) {
    const std::pair<SpeedButton*, QWidget*> entries[] = {
        {Form1->SpeedButton5, Form7},
        {Form1->SpeedButton6, Form8},
    };
    for (auto [button, form] : entries) {
        harness::WithModal([button] { Click(button); },
                           [form](QWidget* dialog) {
                               EXPECT_EQ(dialog, form);
                               dialog->close();
                           });
        EXPECT_FALSE(form->isVisible()) << form->objectName().toStdString();
    }
}

class Windows : public harness::DialogTest {};

TEST_F(Windows, EveryDropDownListShowsAtMostEightRowsAndScrollsToTheRest) {
    int lists = 0;
    for (QWidget* window : app::Forms()) {
        window->show();
        for (QComboBox* list : window->findChildren<QComboBox*>()) {
            ++lists;
            const harness::DroppedList dropped = harness::DropDown(list);
            const std::string name =
                (window->objectName() + "." + list->objectName()).toStdString();
            EXPECT_EQ(dropped.rowsShown, std::min(list->count(), 8)) << name;
            EXPECT_EQ(dropped.scrolls, list->count() > 8) << name;
        }
        window->hide();
    }
    EXPECT_EQ(lists, 3 + 2 + 8 + 4);  // link settings, change, display lines, slave devices
}

class Harness : public harness::DialogTest {};

TEST_F(Harness, ExchangesReachTheSimulatedDisplayOnCom1InVirtualTime) {
    display.SetRegister(4025, 55);
    EXPECT_EQ(ReadExchange(4025, 4, kTypeUnsignedInt, 500), ReadOutcome::Stored);
    EXPECT_EQ(registerImage.Value(4025), 55u);
    EXPECT_EQ(clock.SleptMs(), 500);
    EXPECT_EQ(display.RequestsServed(), 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Harness, TypingReplacesTheTextOfAnEdit) {
    QLineEdit edit("Edit1");
    harness::Type(&edit, "12x");
    EXPECT_EQ(edit.text(), "12x");
    harness::Type(&edit, "");
    EXPECT_EQ(edit.text(), "");
}

class AboutWindow : public harness::DialogTest {};

TEST(TitleColour, SystemColourThenCyanAndRedInTurn) {
    const std::pair<std::uint32_t, std::uint32_t> steps[] = {
        {platform::qt::kSystemWindowText, 0x00FFFF00u},  // -> cyan
        {0x00FFFF00u, 0x000000FFu},                      // cyan -> red
        {0x000000FFu, 0x00FFFF00u},                      // red -> cyan
    };
    for (auto [from, to] : steps) EXPECT_EQ(NextTitleColour(from), to) << std::hex << from;
}

TEST_F(AboutWindow, TitleStartsInTheWindowTextColourAndBlinksEvery200Ms) {
    auto* title = Find<QLabel>(Form10, "Label2");
    auto* timer = Find<QTimer>(Form10, "Timer1");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);
    const auto colour = [&] { return title->palette().color(QPalette::WindowText); };
    EXPECT_EQ(colour(), QApplication::palette().color(QPalette::WindowText));
    Form10->Timer1Timer();
    EXPECT_EQ(colour(), QColor(0, 255, 255));
    Form10->Timer1Timer();
    EXPECT_EQ(colour(), QColor(255, 0, 0));
    Form10->Timer1Timer();
    EXPECT_EQ(colour(), QColor(0, 255, 255));
}

TEST_F(AboutWindow, BorderlessWithItsTexts) {
    EXPECT_TRUE(Form10->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Form10->size(), QSize(360, 138));
    const std::pair<const char*, const char*> texts[] = {
        {"Label2", "RQ5  TS9 Configuration software"},
        {"Label4", "Display configuration software"},
        {"Label5", "https://www.example.com"},
        {"Label3", "Ver.: 1.0.0"},
    };
    for (auto [name, text] : texts) EXPECT_EQ(Find<QLabel>(Form10, name)->text(), text) << name;
    EXPECT_EQ(Find<QAbstractButton>(Form10, "SpeedButton1")->text(), "Close");
    EXPECT_TRUE(Find<QLabel>(Form10, "Label5")->font().underline());
    EXPECT_TRUE(Find<QLabel>(Form10, "Label5")->font().bold());
}

TEST_F(AboutWindow, TitleAndVersionLinesAreAsHighAsTheirHeightsAllow) {
    Form10->show();
    const std::pair<const char*, int> lines[] = {{"Label2", TForm10::kTitlePixels},
                                                 {"Label3", TForm10::kVersionPixels}};
    for (auto [name, pixels] : lines) {
        QFont font = Find<QLabel>(Form10, name)->font();
        EXPECT_LE(QFontMetrics(font).height(), pixels) << name;
        font.setPixelSize(font.pixelSize() + 1);
        EXPECT_GT(QFontMetrics(font).height(), pixels) << name << " could be larger";
    }
    Form10->close();
}

TEST_F(AboutWindow, EachClickOnTheLinkStartsTheBrowserOnce) {
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;
    platform::ProcessStarter previous = platform::SetProcessStarter(
        [&](const std::string& program, const std::vector<std::string>& args) {
            starts.emplace_back(program, args);
        });
    Form10->show();
    Click(Find<QLabel>(Form10, "Label5"));
    Click(Find<QLabel>(Form10, "Label5"));
    platform::SetProcessStarter(previous);
    const std::pair<std::string, std::vector<std::string>> start{"xdg-open",
                                                                 {"https://www.example.com"}};
    EXPECT_EQ(starts, (std::vector{start, start}));
    EXPECT_TRUE(Form10->isVisible());
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
