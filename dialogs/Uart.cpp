#include "dialogs/Uart.h"

#include <QGridLayout>

#include "device/UartEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Gateway.h"
#include "platform/Ports.h"
#include "platform/Process.h"
#include "platform/Serial.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::FromQt;
using platform::qt::Glyph;
using platform::qt::SpeedButton;
using platform::qt::ToQt;

TForm2* Form2 = nullptr;

namespace {
constexpr int kFieldWidth = 121;
}

TForm2::TForm2() : Form("Form2") {
    Label1 = dialogs::Label("Label1", "Puerto", this);
    Label2 = dialogs::Label("Label2", "Tipo", this);
    Label3 = dialogs::Label("Label3", "Velocidad", this);
    Label4 = dialogs::Label("Label4", "Dirección", this);
    ComboBox1 = dialogs::DropDownList("ComboBox1", this);
    ComboBox2 = dialogs::DropDownList("ComboBox2", this);
    ComboBox3 = dialogs::DropDownList("ComboBox3", this);
    Edit1 = dialogs::EditField("Edit1", "Edit1", this);
    SpeedButton3 = new SpeedButton("SpeedButton3", "Enviar parámetros", Glyph::Send, this);
    SpeedButton3->setToolTip("Otwiera okno dialogowe zmiany parametrów połaczenia");
    SpeedButton1 = new SpeedButton("SpeedButton1", "Cerrar", Glyph::Close, this);

    auto* grid = new QGridLayout(this);
    dialogs::AddFieldRows(
        grid, {{Label1, ComboBox1}, {Label2, ComboBox2}, {Label3, ComboBox3}, {Label4, Edit1}},
        kFieldWidth);
    dialogs::AddFullWidthRows(grid, {SpeedButton3, SpeedButton1});
    dialogs::TabOrder({ComboBox1, ComboBox2, ComboBox3, Edit1});
    dialogs::FixedDialogFrame(this, "Configuración comunicaciones");

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm2::SpeedButton1Click);
    Bind(SpeedButton3, &QToolButton::clicked, this, &TForm2::SpeedButton3Click);
    Bind(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm2::ComboBox1Change);

    FormCreate();
}

void TForm2::FormCreate() {
    dialogs::AddItems(ComboBox1, kPortTexts);
    dialogs::AddItems(ComboBox2, kFramingTexts);
    dialogs::AddItems(ComboBox3, kSpeedTexts);
    Edit1->setText("1");
}

void TForm2::FormShow() {
    ShowPortDevices();
    ComboBox1->setCurrentIndex(linkSettings.port);
    ComboBox2->setCurrentIndex(linkSettings.framing);
    ComboBox3->setCurrentIndex(linkSettings.baudIndex);
    Edit1->setText(ToQt(platform::DecimalText(linkSettings.deviceAddress)));
}

void TForm2::ShowPortDevices() {
    for (int port = 0; port < ComboBox1->count(); ++port)
        ComboBox1->setItemData(port, ToQt(PortTip(platform::CheckPort(platform::ComPort(port)))),
                               Qt::ToolTipRole);
    ComboBox1Change(ComboBox1->currentIndex());
}

void TForm2::ComboBox1Change(int index) {
    // The closed list tells the same as the chosen item does in the open one.
    ComboBox1->setToolTip(index >= 0 ? ComboBox1->itemData(index, Qt::ToolTipRole).toString()
                                     : QString());
}

void TForm2::ApplyLinkSettings() {
    std::uint8_t address = 0;
    switch (ReadDeviceAddress(FromQt(Edit1->text()), address)) {
        case AddressText::NotAnInteger:
            dialogs::ErrorBox("Error on el Dirección");
            return;
        case AddressText::OutOfRange:
            dialogs::ErrorBox("Error en el Dirección");
            return;
        case AddressText::Valid:
            break;
    }
    linkSettings.deviceAddress = address;
    linkSettings.port = static_cast<std::uint8_t>(ComboBox1->currentIndex());
    linkSettings.framing = static_cast<std::uint8_t>(ComboBox2->currentIndex());
    linkSettings.baudIndex = static_cast<std::uint8_t>(ComboBox3->currentIndex());
    // The next exchange of any window must already run on the new values; a closed port
    // stays closed until that exchange opens it.
    if (linkSettings.isOpen) {
        ModbusLink& link = modbusLink();
        link.ClosePort();
        link.OpenPort(linkSettings.port, linkSettings.framing, linkSettings.baudIndex);
    }
}

void TForm2::SpeedButton1Click() {
    ApplyLinkSettings();
    close();
}

void TForm2::SpeedButton3Click() {
    ApplyLinkSettings();
    close();
    Form3->show();  // modeless: the menu stays usable meanwhile
}

std::string PortTip(const platform::PortCheck& check) {
    const bool opens = check.state == platform::PortState::Ready ||
                       (check.state == platform::PortState::Busy &&
                        check.holderPid == platform::ThisProcessId());
    // A port that opens is named alone; a gateway also says that it takes a connection now.
    if (opens && !platform::IsGatewayTarget(check.device)) return check.device;
    return check.device + "\n" + platform::DescribePortCheck(check);
}
