#include "dialogs/Wyswietlanie.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "device/WyswietlanieEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::FromQt;
using platform::qt::Glyph;
using platform::qt::SpeedButton;
using platform::qt::ToQt;

TForm4* Form4 = nullptr;

namespace {

constexpr std::uint32_t kLineWaitMs = 500;
constexpr int kTimer1IntervalMs = 500;
// The "<=>" between the alarm values stands out in a larger font.
constexpr int kBetweenFontPixels = 16;

// The designer names of one line's controls and labels.
struct LineNames {
    const char* group;
    const char* title;
    const char* digits;
    const char* format;
    const char* shownRegister;
    const char* alarm;
    const char* alarmValue1;
    const char* alarmValue2;
    const char* labels[4];  // digits, format, register, "<=>"
};

constexpr LineNames kLineNames[kDisplayLineCount] = {
    {"GroupBox1",
     "Linea I",
     "Edit1",
     "ComboBox1",
     "ComboBox2",
     "CheckBox1",
     "Edit7",
     "Edit8",
     {"Label1", "Label2", "Label3", "Label13"}},
    {"GroupBox2",
     "Linea II",
     "Edit2",
     "ComboBox3",
     "ComboBox4",
     "CheckBox2",
     "Edit5",
     "Edit6",
     {"Label4", "Label5", "Label6", "Label14"}},
    {"GroupBox3",
     "Linea III",
     "Edit3",
     "ComboBox5",
     "ComboBox6",
     "CheckBox3",
     "Edit9",
     "Edit10",
     {"Label7", "Label8", "Label9", "Label15"}},
    {"GroupBox4",
     "Linea IV",
     "Edit4",
     "ComboBox7",
     "ComboBox8",
     "CheckBox4",
     "Edit11",
     "Edit12",
     {"Label10", "Label11", "Label12", "Label16"}},
};

void InfoBox(const char* text) {
    platform::MessageBox(text, "Error", platform::MsgIcon::Information);
}

}  // namespace

TForm4::TForm4() : Form("Form4") {
    setFont(dialogs::WindowFont(dialogs::kSmallFontPixels));
    auto* grid = new QGridLayout;
    QGroupBox** groups[] = {&GroupBox1, &GroupBox2, &GroupBox3, &GroupBox4};
    QLineEdit** digits[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    QComboBox** formats[] = {&ComboBox1, &ComboBox3, &ComboBox5, &ComboBox7};
    QComboBox** registers[] = {&ComboBox2, &ComboBox4, &ComboBox6, &ComboBox8};
    QCheckBox** alarms[] = {&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4};
    QLineEdit** values1[] = {&Edit7, &Edit5, &Edit9, &Edit11};
    QLineEdit** values2[] = {&Edit8, &Edit6, &Edit10, &Edit12};
    // Created line by line, field by field: the tab order follows.
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const LineNames& names = kLineNames[n];
        auto* group = dialogs::Named(names.group, new QGroupBox(names.title, this));
        Line& line = lines_[static_cast<std::size_t>(n)];
        line.digits = *digits[n] = dialogs::EditField(names.digits, "", group);
        line.format = *formats[n] = dialogs::DropDownList(names.format, group);
        line.shownRegister = *registers[n] = dialogs::DropDownList(names.shownRegister, group);
        line.alarm = *alarms[n] =
            dialogs::Named(names.alarm, new QCheckBox(QStringLiteral("Activar alarma"), group));
        line.alarmValue1 = *values1[n] = dialogs::EditField(names.alarmValue1, "", group);
        line.alarmValue2 = *values2[n] = dialogs::EditField(names.alarmValue2, "", group);
        *groups[n] = group;

        auto* fields = new QGridLayout;
        const char* captions[] = {"Numero de digitos", "Formato", "Registro visualizado"};
        QWidget* controls[] = {line.digits, line.format, line.shownRegister};
        for (int row = 0; row < 3; ++row) {
            fields->addWidget(dialogs::Label(names.labels[row], captions[row], group), row, 0);
            fields->addWidget(controls[row], row, 1);
        }
        fields->addWidget(line.alarm, 3, 0, 1, 2);
        QLabel* between = dialogs::Label(names.labels[3], "<=>", group);
        between->setFont(dialogs::WindowFont(kBetweenFontPixels));
        auto* values = new QHBoxLayout;
        values->addWidget(line.alarmValue1);
        values->addWidget(between);
        values->addWidget(line.alarmValue2);
        auto* column = new QVBoxLayout(group);
        column->addLayout(fields);
        column->addLayout(values);
        // I top left, II bottom left, III top right, IV bottom right.
        grid->addWidget(group, n % 2, n / 2);
    }

    SpeedButton1 = new SpeedButton("SpeedButton1", QString::fromUtf8("Enviar configuración"),
                                   Glyph::Send, this);
    SpeedButton2 =
        new SpeedButton("SpeedButton2", QString::fromUtf8("Leer configuración"), Glyph::Read, this);
    SpeedButton3 = new SpeedButton("SpeedButton3", QStringLiteral("Cerrar"), Glyph::Close, this);
    auto* buttons = new QHBoxLayout;
    for (SpeedButton* button : {SpeedButton1, SpeedButton2, SpeedButton3})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    dialogs::FixedDialogFrame(this, "Configurar Visualización");

    Timer1 = dialogs::Named("Timer1", new QTimer(this));
    Timer1->setInterval(kTimer1IntervalMs);

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm4::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm4::SpeedButton2Click);
    Bind(SpeedButton3, &QToolButton::clicked, this, &TForm4::SpeedButton3Click);
    Bind(Timer1, &QTimer::timeout, this, &TForm4::Timer1Timer);

    FormCreate();
}

void TForm4::FormCreate() {
    std::vector<std::string> registerTexts;
    for (int r = kShownRegisterFirst; r < kShownRegisterFirst + kShownRegisterCount; ++r)
        registerTexts.push_back(platform::DecimalText(r));
    std::vector<const char*> registerItems;
    for (const std::string& text : registerTexts) registerItems.push_back(text.c_str());
    for (const Line& line : lines_) {
        dialogs::AddItems(line.format, kLineFormats);
        dialogs::AddItems(line.shownRegister, registerItems);
    }
}

void TForm4::FormShow() {
    ShowLines();
}

void TForm4::ShowLines() {
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const Line& line = lines_[static_cast<std::size_t>(n)];
        const LineRegisters r = LineRegistersOf(n);
        line.digits->setText(ToQt(platform::DecimalText(registerImage.Value(r.digits))));
        dialogs::SelectItem(line.format, registerImage.Value(r.format));
        dialogs::SelectItem(line.shownRegister, registerImage.Value(r.shownRegister));
        // An alarm register of 0 clears the tick: left ticked, the next send would switch on
        // an alarm the display does not have.
        line.alarm->setChecked(registerImage.Value(r.alarmOn) != 0);
        line.alarmValue1->setText(ToQt(AlarmValueText(registerImage.Value(r.alarmValue1))));
        line.alarmValue2->setText(ToQt(AlarmValueText(registerImage.Value(r.alarmValue2))));
    }
}

bool TForm4::StoreLines() {
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const Line& line = lines_[static_cast<std::size_t>(n)];
        const LineRegisters r = LineRegistersOf(n);
        const std::optional<std::int32_t> digits =
            dialogs::EditInteger(line.digits, MinLineDigits(n), kMaxLineDigits,
                                 "Error en el número de digitos", platform::MsgIcon::Information);
        if (!digits) return false;
        registerImage.Slot(r.digits) = static_cast<std::uint32_t>(*digits);
        registerImage.Slot(r.format) = ListRegisterValue(line.format->currentIndex());
        registerImage.Slot(r.shownRegister) = ListRegisterValue(line.shownRegister->currentIndex());
        registerImage.Slot(r.alarmOn) = line.alarm->isChecked() ? 1 : 0;
        for (auto [edit, reg] : {std::pair{line.alarmValue1, r.alarmValue1},
                                 std::pair{line.alarmValue2, r.alarmValue2}}) {
            std::uint32_t pattern = 0;
            if (!TryAlarmValue(FromQt(edit->text()), pattern)) {
                InfoBox("Error en el alarma valor");
                return false;
            }
            registerImage.Slot(reg) = pattern;
        }
    }
    return true;
}

bool TForm4::ReadLineBlocks() {
    for (const RegisterBlock& block : {blocks::kDisplayLines, blocks::kAlarmValues}) {
        const bool arrived = dialogs::SendAndAwait(
            Timer1, timedOut, BuildBlockRead(block.start, block.count), kLineWaitMs,
            [&] { return ReadReplyArrived(block.count, block.type); });
        if (!arrived) return false;
        // A rejected reply stores nothing and the other block is still read.
        StoreReadReply(block.start, block.count, block.type);
    }
    return true;
}

bool TForm4::ReadLines() {
    if (!OpenIfClosed()) return false;
    ModbusLink& link = modbusLink();
    if (!ReadLineBlocks()) {
        CommunicationError();
        link.ClosePort();
        return false;
    }
    ShowLines();
    link.ClosePort();
    return true;
}

void TForm4::SendLines() {
    if (!StoreLines()) return;
    // Reopened even when open: the port is set up anew from the link settings.
    if (modbusLink().OpenPort(linkSettings.port, linkSettings.framing, linkSettings.baudIndex) < 0)
        return;
    for (const RegisterBlock& block : {blocks::kDisplayLines, blocks::kAlarmValues}) {
        if (!dialogs::SendAndAwait(Timer1, timedOut, BuildBlockWrite(block.start, block.count),
                                   kLineWaitMs, WriteReplyArrived)) {
            // The alarm values are not sent after the lines went unanswered.
            timedOut = 0;
            CommunicationError();
            return;
        }
        DiscardReply();
    }
}

void TForm4::SpeedButton1Click() {
    SendLines();
}

void TForm4::SpeedButton2Click() {
    ReadLines();
    ShowLines();
}

void TForm4::SpeedButton3Click() {
    close();
}

void TForm4::Timer1Timer() {
    Timer1->stop();
    timedOut = 1;
}
