#include "dialogs/Czas.h"

#include "device/CzasEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Convert.h"

using namespace device;

TForm5* Form5 = nullptr;

namespace {

constexpr std::uint32_t kClockWriteWaitMs = 500;
constexpr std::uint32_t kClockReadWaitMs = 1000;

// The calendar, the time picker under it, then the three buttons as wide as the window, in the
// small font. The calendar takes every date a register's year can name as a date (years
// 1..9999).
ui::FormDesign Design() {
    using namespace ui::design;
    return {
        .name = "Form5",
        .caption = "Fecha / Hora",
        .font = dialogs::WindowFont(dialogs::kSmallFontPixels),
        .content = Column({
            MonthCalendar("MonthCalendar1", {1, 1, 1}, {9999, 12, 31}),
            TimePicker("DateTimePicker1", "H:mm:ss"),
            SpeedButton("SpeedButton1", "Enviar", ui::Glyph::Send).Expand(),
            SpeedButton("SpeedButton2", "Leer", ui::Glyph::Read).Expand(),
            SpeedButton("SpeedButton3", "Sincronizar", ui::Glyph::Sync).Expand(),
        }),
        .timers = {{"Timer1", 0}},
    };
}

}  // namespace

TForm5::TForm5() : Form(Design()) {
    MonthCalendar1 = Find<ui::MonthCalendar>("MonthCalendar1");
    DateTimePicker1 = Find<ui::TimePicker>("DateTimePicker1");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");
    SpeedButton3 = Find<ui::SpeedButton>("SpeedButton3");
    Timer1 = Find<ui::Timer>("Timer1");

    ui::Bind(SpeedButton1->OnClick, this, &TForm5::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm5::SpeedButton2Click);
    ui::Bind(SpeedButton3->OnClick, this, &TForm5::SpeedButton3Click);
    ui::Bind(Timer1->OnTimer, this, &TForm5::Timer1Timer);
}

void TForm5::FormShow() {
    const auto now = platform::WallNow();
    MonthCalendar1->SetSelected(platform::LocalDate(now));
    platform::TimeOfDay time = platform::LocalTime(now);
    time.millisecond = 0;
    DateTimePicker1->SetTime(time);
}

void TForm5::EncodeClock() {
    const ClockRegisters clock =
        EncodeClockRegisters(MonthCalendar1->Selected(), DateTimePicker1->Time());
    registerImage.Slot(blocks::kClock.start) = clock.year;
    registerImage.Slot(blocks::kClock.start + 1) = clock.monthDay;
    registerImage.Slot(blocks::kClock.start + 2) = clock.hourMinute;
}

void TForm5::WriteClock() {
    WriteBlock(blocks::kClock.start, blocks::kClock.count, kClockWriteWaitMs);
}

void TForm5::SpeedButton1Click() {
    // The image takes the new values even when the port cannot be opened.
    EncodeClock();
    if (!OpenIfClosed()) return;
    WriteClock();
}

void TForm5::SpeedButton2Click() {
    const RegisterBlock& block = blocks::kClock;
    if (ReadExchange(block.start, block.count, block.type, kClockReadWaitMs) !=
        ReadOutcome::Stored)
        return;
    // A value that is no time or date ends the handler in the standard exception box.
    DateTimePicker1->SetTime(HourMinuteTime(registerImage.Value(block.start + 2)));
    MonthCalendar1->SetSelected(
        ClockDate(registerImage.Value(block.start), registerImage.Value(block.start + 1)));
}

void TForm5::SpeedButton3Click() {
    if (!OpenIfClosed()) return;
    // A second press re-arms the timer from this press.
    Timer1->SetInterval(SynchronisationDelayMs(platform::LocalTime(platform::WallNow()).second));
    Timer1->Start();
}

void TForm5::Timer1Timer() {
    Timer1->Stop();  // one press, one send
    // What the controls show now, not the PC clock; the port is the one "Sincronizar" opened.
    EncodeClock();
    WriteClock();
}
