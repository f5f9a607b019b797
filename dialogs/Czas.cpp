#include "dialogs/Czas.h"

#include <QVBoxLayout>

#include "device/CzasEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::Glyph;
using platform::qt::SpeedButton;

TForm5* Form5 = nullptr;

namespace {
constexpr std::uint32_t kClockWriteWaitMs = 500;
constexpr std::uint32_t kClockReadWaitMs = 1000;

// The calendar takes every date a register's year can name as a date (years 1..9999).
const QDate kFirstDate(1, 1, 1);
const QDate kLastDate(9999, 12, 31);
}  // namespace

TForm5::TForm5() : Form("Form5") {
    setFont(dialogs::WindowFont(dialogs::kSmallFontPixels));
    MonthCalendar1 = dialogs::Named("MonthCalendar1", new QCalendarWidget(this));
    MonthCalendar1->setDateRange(kFirstDate, kLastDate);
    MonthCalendar1->setSelectionMode(QCalendarWidget::SingleSelection);
    // No week numbers; month and day names and the first day of the week are the system's.
    MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    DateTimePicker1 = dialogs::Named("DateTimePicker1", new QTimeEdit(this));
    DateTimePicker1->setDisplayFormat(QStringLiteral("H:mm:ss"));
    DateTimePicker1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    SpeedButton1 = new SpeedButton("SpeedButton1", QStringLiteral("Enviar"), Glyph::Send, this);
    SpeedButton2 = new SpeedButton("SpeedButton2", QStringLiteral("Leer"), Glyph::Read, this);
    SpeedButton3 =
        new SpeedButton("SpeedButton3", QStringLiteral("Sincronizar"), Glyph::Sync, this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MonthCalendar1);
    layout->addWidget(DateTimePicker1);
    for (SpeedButton* button : {SpeedButton1, SpeedButton2, SpeedButton3}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    dialogs::FixedDialogFrame(this, "Fecha / Hora");

    Timer1 = dialogs::Named("Timer1", new QTimer(this));

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm5::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm5::SpeedButton2Click);
    Bind(SpeedButton3, &QToolButton::clicked, this, &TForm5::SpeedButton3Click);
    Bind(Timer1, &QTimer::timeout, this, &TForm5::Timer1Timer);
}

void TForm5::FormShow() {
    const auto now = platform::WallNow();
    MonthCalendar1->setSelectedDate(dialogs::ToQDate(platform::LocalDate(now)));
    platform::TimeOfDay time = platform::LocalTime(now);
    time.millisecond = 0;
    DateTimePicker1->setTime(dialogs::ToQTime(time));
}

void TForm5::EncodeClock() {
    const ClockRegisters clock =
        EncodeClockRegisters(dialogs::FromQDate(MonthCalendar1->selectedDate()),
                             dialogs::FromQTime(DateTimePicker1->time()));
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
    if (!dialogs::FullReplyCame(
            ReadExchange(block.start, block.count, block.type, kClockReadWaitMs)))
        return;
    // After a rejected reply the values already in the image are shown. A value that is no
    // time or date ends the handler in the standard exception box.
    DateTimePicker1->setTime(
        dialogs::ToQTime(HourMinuteTime(registerImage.Value(block.start + 2))));
    MonthCalendar1->setSelectedDate(dialogs::ToQDate(
        ClockDate(registerImage.Value(block.start), registerImage.Value(block.start + 1))));
}

void TForm5::SpeedButton3Click() {
    if (!OpenIfClosed()) return;
    // A second press re-arms the timer from this press.
    Timer1->setInterval(SynchronisationDelayMs(platform::LocalTime(platform::WallNow()).second));
    Timer1->start();
}

void TForm5::Timer1Timer() {
    Timer1->stop();  // one press, one send
    // What the controls show now, not the PC clock; the port is the one "Sincronizar" opened.
    EncodeClock();
    WriteClock();
}
