#include "dialogs/Uart.h"

#include "device/UartEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Gateway.h"
#include "platform/Ports.h"
#include "platform/Process.h"
#include "platform/Serial.h"
#include "platform/ui/Toolkit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace device;

TForm2* Form2 = nullptr;

namespace {

constexpr int kFieldWidth = 121;

// A port's tooltip until its check has answered.
constexpr const char* kCheckingPort = "being checked";

// Four fields under their labels, then the two buttons as wide as the window.
ui::FormDesign Design() {
    using namespace ui::design;
    std::vector<ui::Cell> grid;
    dialogs::AddFieldRows(grid,
                          {{Label("Label1", "Puerto"), DropDown("ComboBox1")},
                           {Label("Label2", "Tipo"), DropDown("ComboBox2")},
                           {Label("Label3", "Velocidad"), DropDown("ComboBox3")},
                           {Label("Label4", "Dirección"), Edit("Edit1", "Edit1")}},
                          kFieldWidth);
    dialogs::AddFullWidthRows(grid,
                              {SpeedButton("SpeedButton3", "Enviar parámetros", ui::Glyph::Send)
                                   .Hint("Otwiera okno dialogowe zmiany parametrów połaczenia"),
                               SpeedButton("SpeedButton1", "Cerrar", ui::Glyph::Close)});
    return {
        .name = "Form2",
        .caption = "Configuración comunicaciones",
        .content = Grid(std::move(grid)),
        .tabOrder = {"ComboBox1", "ComboBox2", "ComboBox3", "Edit1"},
    };
}

}  // namespace

TForm2::TForm2() : Form(Design()) {
    Label1 = Find<ui::Label>("Label1");
    Label2 = Find<ui::Label>("Label2");
    Label3 = Find<ui::Label>("Label3");
    Label4 = Find<ui::Label>("Label4");
    ComboBox1 = Find<ui::ComboBox>("ComboBox1");
    ComboBox2 = Find<ui::ComboBox>("ComboBox2");
    ComboBox3 = Find<ui::ComboBox>("ComboBox3");
    Edit1 = Find<ui::Edit>("Edit1");
    SpeedButton3 = Find<ui::SpeedButton>("SpeedButton3");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");

    ui::Bind(SpeedButton1->OnClick, this, &TForm2::SpeedButton1Click);
    ui::Bind(SpeedButton3->OnClick, this, &TForm2::SpeedButton3Click);
    ui::Bind(ComboBox1->OnChange, this, &TForm2::ComboBox1Change);

    FormCreate();
}

void TForm2::FormCreate() {
    ComboBox1->AddItems(dialogs::Texts(kPortTexts));
    ComboBox2->AddItems(dialogs::Texts(kFramingTexts));
    ComboBox3->AddItems(dialogs::Texts(kSpeedTexts));
    Edit1->SetText("1");
}

void TForm2::FormShow() {
    ComboBox1->SetItemIndex(linkSettings.port);
    ComboBox2->SetItemIndex(linkSettings.framing);
    ComboBox3->SetItemIndex(linkSettings.baudIndex);
    Edit1->SetText(platform::DecimalText(linkSettings.deviceAddress));
    ShowPortDevices();
}

// One round of checks of the port list: the answers as they come, from the threads that check.
struct TForm2::PortChecks {
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::optional<platform::PortCheck>> results;
    int pending = 0;
    TForm2* form = nullptr;  // the window to show them in; cleared when it goes (windows' thread)
};

TForm2::~TForm2() {
    if (checks_) checks_->form = nullptr;
}

void TForm2::ShowPortDevices() {
    if (checks_) checks_->form = nullptr;  // answers of an earlier round are shown no more
    auto checks = std::make_shared<PortChecks>();
    checks->form = this;
    checks->results.resize(static_cast<std::size_t>(ComboBox1->Count()));
    checks_ = checks;
    for (int port = 0; port < ComboBox1->Count(); ++port) {
        const platform::PortName name = platform::ComPort(port);
        // A backend is in this program and answers at once; devices and gateways may keep a
        // check waiting (a gateway's connect, a Bluetooth port's open).
        if (name.kind == platform::PortKind::Backend) {
            checks->results[static_cast<std::size_t>(port)] = platform::CheckPort(name);
            continue;
        }
        ComboBox1->SetItemHint(port, name.target + "\n" + kCheckingPort);
        ++checks->pending;
        std::thread([checks, port, name] {
            platform::PortCheck check = platform::CheckPortBeside(name);
            {
                const std::lock_guard lock(checks->mutex);
                checks->results[static_cast<std::size_t>(port)] = std::move(check);
                --checks->pending;
            }
            checks->answered.notify_all();
            ui::PostFromAnyThread([weak = std::weak_ptr<PortChecks>(checks)] {
                const std::shared_ptr<PortChecks> round = weak.lock();
                if (round && round->form) round->form->ShowPortChecks(*round);
            });
        }).detach();
    }
    ShowPortChecks(*checks);
}

void TForm2::WaitForPortChecks() {
    if (!checks_) return;
    {
        std::unique_lock lock(checks_->mutex);
        checks_->answered.wait_for(
            lock, std::chrono::milliseconds(platform::kConnectTimeoutMs + 3000),
            [this] { return checks_->pending == 0; });
    }
    ShowPortChecks(*checks_);
}

void TForm2::ShowPortChecks(PortChecks& checks) {
    std::vector<std::optional<platform::PortCheck>> results;
    {
        const std::lock_guard lock(checks.mutex);
        results = checks.results;
    }
    for (std::size_t port = 0; port < results.size(); ++port)
        if (results[port]) ComboBox1->SetItemHint(static_cast<int>(port), PortTip(*results[port]));
    ComboBox1Change(ComboBox1->ItemIndex());
}

void TForm2::ComboBox1Change(int index) {
    ComboBox1->SetHint(index >= 0 ? ComboBox1->ItemHint(index) : std::string());
}

void TForm2::ApplyLinkSettings() {
    std::uint8_t address = 0;
    switch (ReadDeviceAddress(Edit1->Text(), address)) {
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
    linkSettings.port = static_cast<std::uint8_t>(ComboBox1->ItemIndex());
    linkSettings.framing = static_cast<std::uint8_t>(ComboBox2->ItemIndex());
    linkSettings.baudIndex = static_cast<std::uint8_t>(ComboBox3->ItemIndex());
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
    Close();
}

void TForm2::SpeedButton3Click() {
    ApplyLinkSettings();
    Close();
    Form3->Show();  // modeless: the menu stays usable meanwhile
}

std::string PortTip(const platform::PortCheck& check) {
    const bool opens =
        check.state == platform::PortState::Ready ||
        (check.state == platform::PortState::Busy && check.holderPid == platform::ThisProcessId());
    // A port that opens is named alone; a gateway also says that it takes a connection now, and
    // a backend of this program what it is.
    if (opens && !check.detail.empty()) return check.device + "\n" + check.detail;
    if (opens && !platform::IsGatewayTarget(check.device)) return check.device;
    return check.device + "\n" + platform::DescribePortCheck(check);
}
