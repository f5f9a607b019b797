#include "dialogs/Zmiana.h"

#include "device/Registers.h"
#include "device/UartEncoding.h"
#include "device/ZmianaEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"

using namespace device;

using platform::MessageBox;
using platform::MsgButtons;
using platform::MsgIcon;
using platform::MsgResult;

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

// The warning's three lines across the window, the three fields under their labels, then the
// two buttons as wide as the window.
ui::FormDesign Design() {
    using namespace ui::design;
    std::vector<ui::Cell> grid;
    dialogs::AddFullWidthRows(grid, {Label("Label1", "Precaución: Asegurar que los parámetros"),
                                     Label("Label2", "de comunicaciones sean los correctors "),
                                     Label("Label6", "para la comunicación.")});
    dialogs::AddFieldRows(grid,
                          {{Label("Label3", "Tipo"), DropDown("ComboBox1")},
                           {Label("Label4", "Velocidad"), DropDown("ComboBox2")},
                           {Label("Label5", "Dirección"), Edit("Edit1", "Edit1")}},
                          kFieldWidth);
    dialogs::AddFullWidthRows(grid, {SpeedButton("SpeedButton1", "Cambiar", ui::Glyph::Send),
                                     SpeedButton("SpeedButton2", "Cancelar", ui::Glyph::Close)});
    return {
        .name = "Form3",
        .caption = "Cambiar communicación",
        .content = Grid(std::move(grid)),
        .tabOrder = {"ComboBox1", "ComboBox2", "Edit1"},
        .timers = {{"Timer1", kTimer1IntervalMs}},
    };
}

}  // namespace

TForm3::TForm3() : Form(Design()) {
    Label1 = Find<ui::Label>("Label1");
    Label2 = Find<ui::Label>("Label2");
    Label6 = Find<ui::Label>("Label6");
    Label3 = Find<ui::Label>("Label3");
    Label4 = Find<ui::Label>("Label4");
    Label5 = Find<ui::Label>("Label5");
    ComboBox1 = Find<ui::ComboBox>("ComboBox1");
    ComboBox2 = Find<ui::ComboBox>("ComboBox2");
    Edit1 = Find<ui::Edit>("Edit1");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");
    Timer1 = Find<ui::Timer>("Timer1");

    ui::Bind(SpeedButton1->OnClick, this, &TForm3::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm3::SpeedButton2Click);
    ui::Bind(Timer1->OnTimer, this, &TForm3::Timer1Timer);

    FormCreate();
}

void TForm3::FormCreate() {
    ComboBox1->AddItems(dialogs::Texts(kFramingTexts));
    ComboBox2->AddItems(dialogs::Texts(kSpeedTexts));
}

void TForm3::FormShow() {
    ComboBox1->SetItemIndex(linkSettings.framing);
    ComboBox2->SetItemIndex(linkSettings.baudIndex);
    Edit1->SetText(platform::DecimalText(linkSettings.deviceAddress));
}

bool TForm3::PrepareDeviceSettings() {
    registerImage.Slot(kOwnFramingRegister) = static_cast<std::uint32_t>(ComboBox1->ItemIndex());
    registerImage.Slot(kOwnSpeedRegister) =
        static_cast<std::uint32_t>(SpeedCode(ComboBox2->ItemIndex()));
    std::uint8_t address = 0;
    // Text that is no integer and an integer out of range read alike here.
    if (ReadDeviceAddress(Edit1->Text(), address) != AddressText::Valid) {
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
    link.LeaveUnread();
    link.ClosePort();

    linkSettings.framing = static_cast<std::uint8_t>(registerImage.Value(kOwnFramingRegister));
    linkSettings.baudIndex = static_cast<std::uint8_t>(ComboBox2->ItemIndex());
    linkSettings.deviceAddress =
        static_cast<std::uint8_t>(registerImage.Value(kOwnAddressRegister));
    link.OpenPort(linkSettings.port, linkSettings.framing, linkSettings.baudIndex);
    platform::Sleep(kReopenSettleMs);

    // The read-back at the new address and settings, judged by the bytes that arrive alone;
    // the reply stays queued.
    dialogs::SendAndAwait(Timer1, readBackFailed, BuildBlockRead(block.start, block.count),
                          kReadBackWaitMs,
                          [&] { return link.PendingBytes() >= kReadBackAnswerBytes; });
    link.LeaveUnread();

    if (readBackFailed)
        ChangeFailed();
    else
        MessageBox("Enviar configurción comunicaciones", "", MsgIcon::Information);
    Close();
}

void TForm3::SpeedButton2Click() {
    Close();
}

void TForm3::Timer1Timer() {
    readBackFailed = true;
    Timer1->Stop();
}
