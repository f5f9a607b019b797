#include "dialogs/Zmiana.h"

#include <QGridLayout>

#include "device/Registers.h"
#include "device/UartEncoding.h"
#include "device/ZmianaEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::MessageBox;
using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;
using platform::qt::Bind;
using platform::qt::FromQt;
using platform::qt::Glyph;
using platform::qt::SpeedButton;
using platform::qt::ToQt;

TForm3* Form3 = nullptr;

namespace {

constexpr int kFieldWidth = 121;

// The write of the new settings goes out at the old ones and waits this long; its
// acknowledgement is not looked at.
constexpr std::uint32_t kWriteWaitMs = 200;
// After the port has opened on the new settings, before the read-back is sent.
constexpr std::uint32_t kReopenSettleMs = 200;
// The read-back at the new settings waits this long, with Timer1 running around the wait.
constexpr std::uint32_t kReadBackWaitMs = 500;
constexpr int kTimer1IntervalMs = 500;
// Bytes that must be waiting after the read-back for the display to count as answering: as
// many as a write's acknowledgement needs to count, whatever the bytes are.
constexpr long kReadBackAnswerBytes = 7;

// The failure of a change is told with the information icon, unlike the exchanges' error.
void ChangeFailed() {
    MessageBox("Error de Communicaciones", "Error", MsgIcon::Information);
}

}  // namespace

TForm3::TForm3() : Form("Form3") {
    Label1 = dialogs::Label("Label1", "Precaución: Asegurar que los parámetros", this);
    Label2 = dialogs::Label("Label2", "de comunicaciones sean los correctors ", this);
    Label6 = dialogs::Label("Label6", "para la comunicación.", this);
    Label3 = dialogs::Label("Label3", "Tipo", this);
    Label4 = dialogs::Label("Label4", "Velocidad", this);
    Label5 = dialogs::Label("Label5", "Dirección", this);
    ComboBox1 = dialogs::DropDownList("ComboBox1", this);
    ComboBox2 = dialogs::DropDownList("ComboBox2", this);
    Edit1 = dialogs::EditField("Edit1", "Edit1", this);
    SpeedButton1 = new SpeedButton("SpeedButton1", "Cambiar", Glyph::Send, this);
    SpeedButton2 = new SpeedButton("SpeedButton2", "Cancelar", Glyph::Close, this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kTimer1IntervalMs);

    auto* grid = new QGridLayout(this);
    dialogs::AddFullWidthRows(grid, {Label1, Label2, Label6});
    dialogs::AddFieldRows(grid, {{Label3, ComboBox1}, {Label4, ComboBox2}, {Label5, Edit1}},
                          kFieldWidth);
    dialogs::AddFullWidthRows(grid, {SpeedButton1, SpeedButton2});
    dialogs::TabOrder({ComboBox1, ComboBox2, Edit1});
    dialogs::FixedDialogFrame(this, "Cambiar communicación");

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm3::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm3::SpeedButton2Click);
    Bind(Timer1, &QTimer::timeout, this, &TForm3::Timer1Timer);

    FormCreate();
}

void TForm3::FormCreate() {
    dialogs::AddItems(ComboBox1, kFramingTexts);
    dialogs::AddItems(ComboBox2, kSpeedTexts);
}

void TForm3::FormShow() {
    ComboBox1->setCurrentIndex(linkSettings.framing);
    ComboBox2->setCurrentIndex(linkSettings.baudIndex);
    Edit1->setText(ToQt(platform::DecimalText(linkSettings.deviceAddress)));
}

bool TForm3::PrepareDeviceSettings() {
    registerImage.Slot(kOwnFramingRegister) = static_cast<std::uint32_t>(ComboBox1->currentIndex());
    registerImage.Slot(kOwnSpeedRegister) =
        static_cast<std::uint32_t>(SpeedCode(ComboBox2->currentIndex()));
    std::uint8_t address = 0;
    // Text that is no integer and an integer out of range read alike here.
    if (ReadDeviceAddress(FromQt(Edit1->text()), address) != AddressText::Valid) {
        dialogs::ErrorBox("Error en el Dirección");
        return false;
    }
    registerImage.Slot(kOwnAddressRegister) = address;
    return true;
}

void TForm3::SpeedButton1Click() {
    if (!PrepareDeviceSettings()) return;
    if (MessageBox("Enviar configuración?.", "", MsgIcon::Question, MsgButtons::OkCancel) !=
        MsgResult::Ok)
        return;
    if (!OpenIfClosed()) {
        ChangeFailed();
        return;
    }
    ModbusLink& link = modbusLink();
    const RegisterBlock& block = blocks::kDeviceSerial;
    // To the old address at the old settings. Its acknowledgement is not looked at: closing
    // the port below drops it.
    SendAndWait(BuildBlockWrite(block.start, block.count), kWriteWaitMs);
    link.ClosePort();

    linkSettings.framing = static_cast<std::uint8_t>(registerImage.Value(kOwnFramingRegister));
    linkSettings.baudIndex = static_cast<std::uint8_t>(ComboBox2->currentIndex());
    linkSettings.deviceAddress =
        static_cast<std::uint8_t>(registerImage.Value(kOwnAddressRegister));
    link.OpenPort(linkSettings.port, linkSettings.framing, linkSettings.baudIndex);
    platform::Sleep(kReopenSettleMs);

    // The read-back at the new address and settings, judged by the bytes that arrive alone;
    // the reply stays queued.
    dialogs::SendAndAwait(Timer1, readBackFailed, BuildBlockRead(block.start, block.count),
                          kReadBackWaitMs,
                          [&] { return link.PendingBytes() >= kReadBackAnswerBytes; });

    if (readBackFailed)
        ChangeFailed();
    else
        MessageBox("Enviar configurción comunicaciones", "", MsgIcon::Information);
    close();
}

void TForm3::SpeedButton2Click() {
    close();
}

void TForm3::Timer1Timer() {
    readBackFailed = true;
    Timer1->stop();
}
