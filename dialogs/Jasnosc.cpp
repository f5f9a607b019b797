#include "dialogs/Jasnosc.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "device/JasnoscEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::FromQt;
using platform::qt::Glyph;
using platform::qt::SpeedButton;
using platform::qt::ToQt;

TForm6* Form6 = nullptr;

namespace {

constexpr std::uint32_t kBrightnessWaitMs = 500;

QTimeEdit* TimePicker(const char* name, QWidget* parent) {
    auto* picker = dialogs::Named(name, new QTimeEdit(parent));
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

QLineEdit* BrightnessEdit(const char* name, const char* hint, QWidget* parent) {
    QLineEdit* edit = dialogs::EditField(name, "Edit1", parent);
    edit->setToolTip(QString::fromUtf8(hint));
    return edit;
}

// A brightness label with its smaller second line under it.
QWidget* LabelPair(QLabel* label, QLabel* under, QWidget* parent) {
    QFont smaller = under->font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.85);
    under->setFont(smaller);
    auto* pair = new QWidget(parent);
    auto* column = new QVBoxLayout(pair);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(label);
    column->addWidget(under);
    return pair;
}

}  // namespace

TForm6::TForm6() : Form("Form6") {
    Label1 = dialogs::Label("Label1", "Inicio del dia", this);
    Label3 = dialogs::Label("Label3", "Brillo para dia", this);
    Label5 = dialogs::Label("Label5", "(valor máx.)", this);
    Label2 = dialogs::Label("Label2", "Inicio de la noche", this);
    Label4 = dialogs::Label("Label4", "Brillo para noche", this);
    Label6 = dialogs::Label("Label6", "(valor min)", this);
    // Created in their tab order.
    DateTimePicker1 = TimePicker("DateTimePicker1", this);
    Edit1 = BrightnessEdit("Edit1",
                           "Dla wyświetlaczy RQ określa poziom jasności dla dnia. Dla wyświetlaczy "
                           "TS9 oznacza maksymalną jasność.",
                           this);
    DateTimePicker2 = TimePicker("DateTimePicker2", this);
    Edit2 = BrightnessEdit("Edit2",
                           "Dla wyświetlaczy RQ określa poziom jasności dla nocy. Dla wyświetlaczy "
                           "TS9 oznacza minimalną jasność.",
                           this);
    SpeedButton1 = new SpeedButton("SpeedButton1", QStringLiteral("Enviar"), Glyph::Send, this);
    SpeedButton2 = new SpeedButton("SpeedButton2", QStringLiteral("Leer"), Glyph::Read, this);

    auto* rows = new QGridLayout;
    rows->addWidget(Label1, 0, 0);
    rows->addWidget(DateTimePicker1, 0, 1);
    rows->addWidget(LabelPair(Label3, Label5, this), 1, 0);
    rows->addWidget(Edit1, 1, 1);
    rows->addWidget(Label2, 2, 0);
    rows->addWidget(DateTimePicker2, 2, 1);
    rows->addWidget(LabelPair(Label4, Label6, this), 3, 0);
    rows->addWidget(Edit2, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(rows);
    for (SpeedButton* button : {SpeedButton1, SpeedButton2}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
    }
    dialogs::FixedDialogFrame(this, "Brillo");

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm6::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm6::SpeedButton2Click);
}

void TForm6::FormShow() {
    ShowBrightness();
}

void TForm6::FormClose() {
    // Valid entries stay in the image for the next showing; the window closes in any case.
    StoreBrightness();
}

void TForm6::ShowBrightness() {
    DateTimePicker1->setTime(dialogs::ToQTime(HourMinuteTime(registerImage.Value(kDayStart))));
    Edit1->setText(ToQt(platform::DecimalText(registerImage.Value(kBrightnessDay))));
    DateTimePicker2->setTime(dialogs::ToQTime(HourMinuteTime(registerImage.Value(kNightStart))));
    Edit2->setText(ToQt(platform::DecimalText(registerImage.Value(kBrightnessNight))));
}

bool TForm6::StoreBrightness() {
    const auto day = dialogs::EditInteger(Edit1, kMinBrightness, kMaxBrightness,
                                          "Error: Brillo para dia", platform::MsgIcon::Error);
    if (!day) return false;
    registerImage.Slot(kBrightnessDay) = static_cast<std::uint32_t>(*day);
    const auto night = dialogs::EditInteger(Edit2, kMinBrightness, kMaxBrightness,
                                            "Error: Brillo para noche", platform::MsgIcon::Error);
    if (!night) return false;
    registerImage.Slot(kBrightnessNight) = static_cast<std::uint32_t>(*night);
    registerImage.Slot(kDayStart) = HourMinuteValue(dialogs::FromQTime(DateTimePicker1->time()));
    registerImage.Slot(kNightStart) = HourMinuteValue(dialogs::FromQTime(DateTimePicker2->time()));
    return true;
}

void TForm6::SpeedButton1Click() {
    // The port is opened before the entries are looked at: with no port, nothing is said.
    if (!OpenIfClosed()) return;
    if (!StoreBrightness()) return;
    const RegisterBlock& block = blocks::kBrightness;
    if (!SendAndWait(BuildBlockWrite(block.start, block.count), kBrightnessWaitMs)) return;
    // The answer must be the display's good function 16 reply, not just enough bytes.
    if (!WriteReplyArrived() || modbusLink().CheckReply(linkSettings.deviceAddress) != 16)
        CommunicationError();
    DiscardReply();
}

void TForm6::SpeedButton2Click() {
    const RegisterBlock& block = blocks::kBrightness;
    if (dialogs::FullReplyCame(
            ReadExchange(block.start, block.count, block.type, kBrightnessWaitMs)))
        ShowBrightness();
}
