// The date and time window against the simulated display, on the virtual clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QLocale>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <chrono>
#include <string>
#include <vector>

#include "app/Main.h"
#include "dialogs/Czas.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "tests/support/DialogHarness.h"

using namespace device;

using harness::Click;
using harness::Find;

namespace {

using std::chrono::seconds;

class DateAndTime : public harness::DialogTest {
  protected:
    // The wall clock at a whole minute plus `second` seconds; time zones move by whole
    // minutes, so the PC's local seconds are these too.
    void WallAtSecond(int second) {
        const auto now = clock.WallNow();
        clock.SetWall(std::chrono::floor<std::chrono::minutes>(now) + seconds{second});
    }
    void Show() { Form5->show(); }

    QCalendarWidget* Calendar() { return Find<QCalendarWidget>(Form5, "MonthCalendar1"); }
    QTimeEdit* Picker() { return Find<QTimeEdit>(Form5, "DateTimePicker1"); }
    QTimer* Timer() { return Find<QTimer>(Form5, "Timer1"); }
    void Press(const char* button) { Click(Find<QAbstractButton>(Form5, button)); }
    void Enviar() { Press("SpeedButton1"); }
    void Leer() { Press("SpeedButton2"); }
    void Sincronizar() { Press("SpeedButton3"); }

    std::vector<std::uint32_t> DisplayClock() const {
        return {display.Register(4022), display.Register(4023), display.Register(4024)};
    }
    // The display's clock set to values the window will not send.
    void DisplayClockAt(std::uint32_t year, std::uint32_t monthDay, std::uint32_t hourMinute) {
        display.SetRegister(4022, year);
        display.SetRegister(4023, monthDay);
        display.SetRegister(4024, hourMinute);
    }
};

TEST_F(DateAndTime, TheFormWithItsCalendarPickerAndButtons) {
    EXPECT_EQ(Form5->windowTitle(), "Fecha / Hora");
    const std::pair<const char*, const char*> buttons[] = {
        {"SpeedButton1", "Enviar"}, {"SpeedButton2", "Leer"}, {"SpeedButton3", "Sincronizar"}};
    for (auto [name, text] : buttons) {
        auto* button = Find<QAbstractButton>(Form5, name);
        EXPECT_EQ(button->text(), text) << name;
        EXPECT_FALSE(button->icon().isNull()) << name;
    }
    EXPECT_EQ(Picker()->displayFormat(), "H:mm:ss");
    EXPECT_EQ(Calendar()->minimumDate(), QDate(1, 1, 1));
    EXPECT_EQ(Calendar()->maximumDate(), QDate(9999, 12, 31));
    EXPECT_FALSE(Timer()->isActive());
    Show();
    for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3"})
        EXPECT_EQ(Find<QAbstractButton>(Form5, name)->width(), Calendar()->width())
            << name << " has the full width";
}

TEST_F(DateAndTime, TheCalendarShowsNoWeekNumbersAndTheSystemsNames) {
    Show();
    EXPECT_EQ(Calendar()->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    auto* days = Calendar()->findChild<QTableView*>("qt_calendar_calendarview");
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(days->model()->columnCount(), 7) << "a column of week numbers";
    // Names and the first day of the week are the system's; only dates and decimal
    // separators are the program's own.
    EXPECT_EQ(Calendar()->locale(), QLocale::system());
    EXPECT_EQ(Calendar()->firstDayOfWeek(), QLocale::system().firstDayOfWeek());
}

TEST_F(DateAndTime, ShowingTakesTodayAndTheTimeFromThePcClock) {
    WallAtSecond(42);
    Show();
    const auto now = clock.WallNow();
    const platform::Date today = platform::LocalDate(now);
    const platform::TimeOfDay time = platform::LocalTime(now);
    EXPECT_EQ(Calendar()->selectedDate(), QDate(today.year, today.month, today.day));
    EXPECT_EQ(Picker()->time(), QTime(time.hour, time.minute, 42));
    EXPECT_EQ(display.RequestsServed(), 0) << "no exchange";
}

TEST_F(DateAndTime, EnviarWritesYearMonthDayAndHourMinute) {
    Show();
    const int year = Calendar()->selectedDate().year();
    Calendar()->setSelectedDate(QDate(year, 3, 5));
    Picker()->setTime(QTime(9, 7, 45));
    Enviar();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(DisplayClock(),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(year), 305, 907}));
    EXPECT_EQ(clock.SleptMs(), 500);
    EXPECT_EQ(linkSettings.isOpen, 1);
}

TEST_F(DateAndTime, EnviarWithNoPortStoresTheValuesAndSaysNothing) {
    NoSerialPort();
    Show();
    Calendar()->setSelectedDate(QDate(2030, 12, 24));
    Picker()->setTime(QTime(23, 59, 1));
    Enviar();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(registerImage.Value(4022), 2030u);
    EXPECT_EQ(registerImage.Value(4023), 1224u);
    EXPECT_EQ(registerImage.Value(4024), 2359u);
}

TEST_F(DateAndTime, EnviarToNoDisplayTellsOfIt) {
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    Show();
    Enviar();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    EXPECT_EQ(modbusLink().PendingBytes(), 0);
}

TEST_F(DateAndTime, LeerShowsTheDisplaysClockWithZeroSeconds) {
    DisplayClockAt(2026, 305, 907);
    Show();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Picker()->time(), QTime(9, 7, 0));
    EXPECT_EQ(Picker()->text(), "9:07:00");
    EXPECT_EQ(Calendar()->selectedDate(), QDate(2026, 3, 5));
    EXPECT_EQ(clock.SleptMs(), 1000) << "the read waits twice as long as a write";
    EXPECT_EQ(linkSettings.isOpen, 1);
}

TEST_F(DateAndTime, LeerWithoutAnAnswerLeavesTheControls) {
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    Show();
    Picker()->setTime(QTime(1, 2, 3));
    Leer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    EXPECT_EQ(Picker()->time(), QTime(1, 2, 3));

    boxes.Clear();
    NoSerialPort();
    modbusLink().ClosePort();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Picker()->time(), QTime(1, 2, 3));
}

TEST_F(DateAndTime, ABadReplyWithNothingReadBeforeShowsMidnightAndNoDate) {
    display.AddFault(sim::FaultSwitch(sim::Fault::BadCrc));
    Show();
    const QDate shown = Calendar()->selectedDate();
    Leer();
    EXPECT_EQ(Picker()->time(), QTime(0, 0, 0));
    EXPECT_EQ(Picker()->text(), "0:00:00");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "'0-0-0' is not a valid date.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "HT-52-7x");
    EXPECT_EQ(boxes.Boxes()[0].icon, platform::MsgIcon::Error);
    EXPECT_EQ(Calendar()->selectedDate(), shown);
}

TEST_F(DateAndTime, AReadTimeThatIsNoTimeEndsInTheExceptionBox) {
    DisplayClockAt(2026, 305, 2500);
    Show();
    const QTime shownTime = Picker()->time();
    const QDate shownDate = Calendar()->selectedDate();
    Leer();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "'25:0:00' is not a valid time.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "HT-52-7x");
    EXPECT_EQ(Picker()->time(), shownTime);
    EXPECT_EQ(Calendar()->selectedDate(), shownDate) << "the handler stopped before the date";
}

TEST_F(DateAndTime, TheYearIsTheOneTheDisplayHolds) {
    DisplayClockAt(99, 305, 907);
    Show();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Calendar()->selectedDate(), QDate(99, 3, 5));

    DisplayClockAt(0, 305, 907);
    Leer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'0-3-5' is not a valid date."});
    EXPECT_EQ(Calendar()->selectedDate(), QDate(99, 3, 5));
}

TEST_F(DateAndTime, SincronizarSendsAtTheNextWholeMinute) {
    const struct {
        int second;
        int waitMs;
    } presses[] = {{59, 1000}, {0, 60000}, {30, 30000}};
    for (const auto& press : presses) {
        WallAtSecond(press.second);
        Show();
        const int served = display.RequestsServed();
        Sincronizar();
        EXPECT_TRUE(Timer()->isActive()) << press.second;
        EXPECT_EQ(Timer()->interval(), press.waitMs) << press.second;
        EXPECT_EQ(display.RequestsServed(), served) << "nothing sent at the press";
        ElapseTimer(Timer());
        EXPECT_EQ(display.RequestsServed(), served + 1) << press.second;
        EXPECT_EQ(platform::LocalTime(clock.WallNow()).second, 0) << "at the whole minute";
        EXPECT_FALSE(Timer()->isActive()) << "one press, one send";
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DateAndTime, ASecondPressReArmsAndOnlyOneSendFollows) {
    WallAtSecond(30);
    Show();
    Sincronizar();
    EXPECT_EQ(Timer()->interval(), 30000);
    clock.AdvanceUs(10'000'000);
    Sincronizar();
    EXPECT_EQ(Timer()->interval(), 20000);
    ElapseTimer(Timer());
    EXPECT_EQ(display.RequestsServed(), 1);
    EXPECT_FALSE(Timer()->isActive());
}

TEST_F(DateAndTime, TheSynchronisationSendsWhatTheControlsShowAlsoWithTheWindowClosed) {
    WallAtSecond(20);
    harness::WithModal([] { Click(Form1->SpeedButton2); },
                       [this](QWidget* dialog) {
                           EXPECT_EQ(dialog, Form5);
                           Calendar()->setSelectedDate(QDate(2027, 7, 14));
                           Picker()->setTime(QTime(10, 15, 30));
                           Sincronizar();
                           dialog->close();
                       });
    EXPECT_FALSE(Form5->isVisible());
    ElapseTimer(Timer());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(DisplayClock(), (std::vector<std::uint32_t>{2027, 714, 1015}))
        << "the controls' values, not the PC clock's";
}

TEST_F(DateAndTime, TheSynchronisedWriteDoesNotOpenThePort) {
    Show();
    Sincronizar();
    modbusLink().ClosePort();  // as a read of the display lines leaves it
    ElapseTimer(Timer());
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_EQ(linkSettings.isOpen, 0);
}

TEST_F(DateAndTime, WithNoPortSincronizarArmsNothing) {
    NoSerialPort();
    Show();
    Sincronizar();
    EXPECT_FALSE(Timer()->isActive());
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
