// The date and time window against the simulated display, on the virtual clock.
#include <gtest/gtest.h>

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

// Shared steps for working the window and reading the result at both ends: the controls of Form5,
// and registers 4022 to 4024 of the simulated display. Controls are looked up by name at each
// call, so the fixture keeps no pointer to them between steps.
class DateAndTime : public harness::DialogTest {
  protected:
    // The wall clock at a whole minute plus `second` seconds; time zones move by whole
    // minutes, so the PC's local seconds are these too.
    void WallAtSecond(int second) {
        // Cutting to the minute before adding gives the wanted second whatever the clock read
        // before: 10:20:50 with 42 becomes 10:20:42. The wall time may therefore go back.
        const auto now = clock.WallNow();
        clock.SetWall(std::chrono::floor<std::chrono::minutes>(now) + seconds{second});
    }
    void Show() { Form5->Show(); }

    ui::MonthCalendar* Calendar() { return Find<ui::MonthCalendar>(Form5, "MonthCalendar1"); }
    ui::TimePicker* Picker() { return Find<ui::TimePicker>(Form5, "DateTimePicker1"); }
    ui::Timer* Timer() { return Find<ui::Timer>(Form5, "Timer1"); }
    void Press(const char* button) { Click(Find<ui::SpeedButton>(Form5, button)); }
    void Enviar() { Press("SpeedButton1"); }
    void Leer() { Press("SpeedButton2"); }
    void Sincronizar() { Press("SpeedButton3"); }

    std::vector<std::uint32_t> DisplayClock() const {
        return {display.Register(4022), display.Register(4023), display.Register(4024)};
    }
    // The display's clock set to values the window will not send.
    void DisplayClockAt(std::uint32_t year, std::uint32_t monthDay, std::uint32_t hourMinute) {
        // These go straight into the display's registers, with no request sent, so a test can put
        // 2500 there as hour and minute, or 0 as the year.
        display.SetRegister(4022, year);
        display.SetRegister(4023, monthDay);
        display.SetRegister(4024, hourMinute);
    }
};

TEST_F(DateAndTime, TheFormWithItsCalendarPickerAndButtons) {
    EXPECT_EQ(Form5->Caption(), "Fecha / Hora");
    const std::pair<const char*, const char*> buttons[] = {
        {"SpeedButton1", "Enviar"}, {"SpeedButton2", "Leer"}, {"SpeedButton3", "Sincronizar"}};
    for (auto [name, text] : buttons) {
        auto* button = Find<ui::SpeedButton>(Form5, name);
        EXPECT_EQ(button->Caption(), text) << name;
        EXPECT_TRUE(button->HasGlyph()) << name;
    }
    // The timer must be off until Sincronizar is pressed, or a send would follow that nobody asked
    // for.
    EXPECT_FALSE(Timer()->Enabled());
    Show();
    for (const char* name : {"SpeedButton1", "SpeedButton2", "SpeedButton3"})
        EXPECT_EQ(Find<ui::SpeedButton>(Form5, name)->Bounds().width, Calendar()->Bounds().width)
            << name << " has the full width";
}

TEST_F(DateAndTime, TheCalendarTakesEveryDateAYearRegisterCanName) {
    Show();
    const std::pair<platform::Date, platform::Date> dates[] = {
        {{1, 1, 1}, {1, 1, 1}},
        {{9999, 12, 31}, {9999, 12, 31}},
        {{10000, 1, 1}, {9999, 12, 31}},  // beyond the last: the last
    };
    for (auto [date, selected] : dates) {
        Calendar()->SetSelected(date);
        EXPECT_EQ(Calendar()->Selected(), selected) << date.year;
    }
}

TEST_F(DateAndTime, ShowingTakesTodayAndTheTimeFromThePcClock) {
    WallAtSecond(42);
    Show();
    const auto now = clock.WallNow();
    const platform::Date today = platform::LocalDate(now);
    const platform::TimeOfDay time = platform::LocalTime(now);
    EXPECT_EQ(Calendar()->Selected(), today);
    // The second is the literal 42, not time.second, so this also proves that WallAtSecond reaches
    // the local time the window reads.
    EXPECT_EQ(Picker()->Time(), (platform::TimeOfDay{time.hour, time.minute, 42}));
    EXPECT_EQ(display.RequestsServed(), 0) << "no exchange";
}

TEST_F(DateAndTime, EnviarWritesYearMonthDayAndHourMinute) {
    Show();
    // The year is kept as the window showed it, so the first register is checked against the
    // calendar and not against a literal.
    const int year = Calendar()->Selected().year;
    Calendar()->SetSelected({year, 3, 5});
    Picker()->SetTime((platform::TimeOfDay{9, 7, 45}));
    Enviar();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(DisplayClock(),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(year), 305, 907}));
    // These are milliseconds of the virtual clock, so the fixed wait can be compared exactly.
    EXPECT_EQ(clock.SleptMs(), 500);
    EXPECT_EQ(linkSettings.isOpen, 1);
}

TEST_F(DateAndTime, EnviarWithNoPortStoresTheValuesAndSaysNothing) {
    NoSerialPort();
    Show();
    Calendar()->SetSelected((platform::Date{2030, 12, 24}));
    Picker()->SetTime((platform::TimeOfDay{23, 59, 1}));
    Enviar();
    EXPECT_TRUE(boxes.Boxes().empty());
    // The values reach the program's register image though no display got them: 12 x 100 + 24 =
    // 1224, and 23:59:01 loses its second to become 2359.
    EXPECT_EQ(registerImage.Value(4022), 2030u);
    EXPECT_EQ(registerImage.Value(4023), 1224u);
    EXPECT_EQ(registerImage.Value(4024), 2359u);
}

TEST_F(DateAndTime, EnviarToNoDisplayTellsOfIt) {
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    Show();
    Enviar();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    // Bytes left over from the failed exchange could be taken for the start of the next reply.
    EXPECT_EQ(modbusLink().PendingBytes(), 0);
}

TEST_F(DateAndTime, LeerShowsTheDisplaysClockWithZeroSeconds) {
    DisplayClockAt(2026, 305, 907);
    Show();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Picker()->Time(), (platform::TimeOfDay{9, 7, 0}));
    // The picker pads the minute, unlike HourMinuteText, which gives "9:7:00" for the same
    // register value.
    EXPECT_EQ(Picker()->Text(), "9:07:00");
    EXPECT_EQ(Calendar()->Selected(), (platform::Date{2026, 3, 5}));
    EXPECT_EQ(clock.SleptMs(), 1000) << "the read waits twice as long as a write";
    EXPECT_EQ(linkSettings.isOpen, 1);
}

TEST_F(DateAndTime, LeerWithoutAnAnswerLeavesTheControls) {
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    Show();
    Picker()->SetTime((platform::TimeOfDay{1, 2, 3}));
    Leer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    EXPECT_EQ(Picker()->Time(), (platform::TimeOfDay{1, 2, 3}));

    boxes.Clear();
    // Both steps are needed: an earlier exchange can leave the port open, and only a closed one
    // makes Leer try to open it and fail. That failure is silent, while a display that does not
    // answer gets a box.
    NoSerialPort();
    modbusLink().ClosePort();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Picker()->Time(), (platform::TimeOfDay{1, 2, 3}));
}

TEST_F(DateAndTime, AReplyThatFailsItsCheckIsToldAsAMissingOneAndLeavesTheControls) {
    Show();
    const platform::Date shownDate = Calendar()->Selected();
    const platform::TimeOfDay shownTime = Picker()->Time();
    for (sim::Fault fault : harness::kRejectedReplies) {
        SCOPED_TRACE(sim::FaultName(fault));
        // Boxes and faults would add up over the rounds, so both are emptied first; each fault is
        // then judged alone, by exactly one box.
        boxes.Clear();
        display.ClearFaults();
        display.AddFault(sim::FaultSwitch(fault));
        Leer();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Error de Comunicaciones");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        EXPECT_EQ(boxes.Boxes()[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(Picker()->Time(), shownTime);
        EXPECT_EQ(Calendar()->Selected(), shownDate);
    }
}

TEST_F(DateAndTime, AReadTimeThatIsNoTimeEndsInTheExceptionBox) {
    // 2500 splits into hour 25 and minute 0, while 305 is a good date. That the calendar still
    // keeps its old date shows that the time is converted first.
    DisplayClockAt(2026, 305, 2500);
    Show();
    const platform::TimeOfDay shownTime = Picker()->Time();
    const platform::Date shownDate = Calendar()->Selected();
    Leer();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The box ends the exception's own text with a full stop, and its caption is not the "Error"
    // of a failed exchange.
    EXPECT_EQ(boxes.Boxes()[0].text, "'25:0:00' is not a valid time.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "HT-52-7x");
    EXPECT_EQ(Picker()->Time(), shownTime);
    EXPECT_EQ(Calendar()->Selected(), shownDate) << "the handler stopped before the date";
}

TEST_F(DateAndTime, TheYearIsTheOneTheDisplayHolds) {
    DisplayClockAt(99, 305, 907);
    Show();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Calendar()->Selected(), (platform::Date{99, 3, 5}));

    // The time 907 is good, so the handler gets past it and fails at the date; the calendar keeps
    // year 99 from the read before.
    DisplayClockAt(0, 305, 907);
    Leer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"'0-3-5' is not a valid date."});
    EXPECT_EQ(Calendar()->Selected(), (platform::Date{99, 3, 5}));
}

TEST_F(DateAndTime, SincronizarSendsAtTheNextWholeMinute) {
    const struct {
        int second;
        int waitMs;
    } presses[] = {{59, 1000}, {0, 60000}, {30, 30000}};
    for (const auto& press : presses) {
        WallAtSecond(press.second);
        Show();
        // The display's count runs on from round to round, so each press is measured from the
        // count just before it.
        const int served = display.RequestsServed();
        Sincronizar();
        EXPECT_TRUE(Timer()->Enabled()) << press.second;
        EXPECT_EQ(Timer()->Interval(), press.waitMs) << press.second;
        EXPECT_EQ(display.RequestsServed(), served) << "nothing sent at the press";
        // Running the interval out brings the wall clock to the whole minute: second 59 plus 1000
        // ms, second 30 plus 30000 ms.
        ElapseTimer(Timer());
        EXPECT_EQ(display.RequestsServed(), served + 1) << press.second;
        EXPECT_EQ(platform::LocalTime(clock.WallNow()).second, 0) << "at the whole minute";
        EXPECT_FALSE(Timer()->Enabled()) << "one press, one send";
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DateAndTime, ASecondPressReArmsAndOnlyOneSendFollows) {
    WallAtSecond(30);
    Show();
    Sincronizar();
    EXPECT_EQ(Timer()->Interval(), 30000);
    // Ten seconds in microseconds: second 30 becomes 40, so the new wait is (60 - 40) x 1000 =
    // 20000. The single request at the end shows that the first arming was replaced, not added to.
    clock.AdvanceUs(10'000'000);
    Sincronizar();
    EXPECT_EQ(Timer()->Interval(), 20000);
    ElapseTimer(Timer());
    EXPECT_EQ(display.RequestsServed(), 1);
    EXPECT_FALSE(Timer()->Enabled());
}

TEST_F(DateAndTime, TheSynchronisationSendsWhatTheControlsShowAlsoWithTheWindowClosed) {
    WallAtSecond(20);
    // The first function opens the window from the main form, the second works it while it is
    // open. Date and time are picked by hand, so the registers tell whether the controls or the PC
    // clock were sent.
    harness::WithModal([] { Click(Form1->SpeedButton2); },
                       [this](ui::Form* dialog) {
                           EXPECT_EQ(dialog, Form5);
                           Calendar()->SetSelected((platform::Date{2027, 7, 14}));
                           Picker()->SetTime((platform::TimeOfDay{10, 15, 30}));
                           Sincronizar();
                           dialog->Close();
                       });
    EXPECT_FALSE(Form5->Visible());
    // Closing hides the form and does not destroy it, so its timer and controls are still there
    // for the send. Destroying it on close would lose the armed synchronisation.
    ElapseTimer(Timer());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(DisplayClock(), (std::vector<std::uint32_t>{2027, 714, 1015}))
        << "the controls' values, not the PC clock's";
}

TEST_F(DateAndTime, TheSynchronisedWriteDoesNotOpenThePort) {
    Show();
    Sincronizar();
    // The press needs a port that opens, but the tick uses the port as it finds it. Closed in
    // between, the send ends in a box, no request reaches the display, and isOpen stays 0.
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
    // A timer armed here would end in an error box up to a minute later. The press stops at the
    // port that cannot be opened, as silently as Enviar and Leer do.
    EXPECT_FALSE(Timer()->Enabled());
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
