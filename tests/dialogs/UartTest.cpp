// The local link settings window: its lists and texts, the address check with its two
// messages, the reopen of an open port, the way on to Form3, and each port's tooltip.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "device/UartEncoding.h"
#include "dialogs/Uart.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "platform/Ports.h"
#include "support/FakePort.h"
#include "tests/support/Devices.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/LoopbackPeer.h"

using namespace device;

using harness::Click;
using harness::Find;
using platform::MsgIcon;

namespace {

std::vector<std::string> Items(ui::ComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->Count(); ++i) items.push_back(list->ItemText(i));
    return items;
}
using Texts = std::vector<std::string>;

class Uart : public harness::DialogTest {
  protected:
    // Opens Form2 from the main menu, as the operator does, and runs `inside` while it is up.
    void InForm2(const std::function<void()>& inside) {
        harness::WithModal([] { Form1->SpeedButton4Click(); },
                           [&](ui::Form* dialog) {
                               EXPECT_EQ(dialog, Form2);
                               inside();
                           });
    }
    void Choose(int port, int framing, int speed, const std::string& address) {
        harness::Select(Form2->ComboBox1, port);
        harness::Select(Form2->ComboBox2, framing);
        harness::Select(Form2->ComboBox3, speed);
        harness::Type(Form2->Edit1, address);
    }
};

TEST_F(Uart, FormAsCreated) {
    EXPECT_EQ(Form2->Caption(), "Configuración comunicaciones");
    EXPECT_EQ(Form2->FrameKind(), ui::Frame::FixedDialog)
        << "a close box, no maximise or minimise box";
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Puerto"}, {"Label2", "Tipo"}, {"Label3", "Velocidad"}, {"Label4", "Dirección"}};
    for (auto [name, text] : labels)
        EXPECT_EQ(Find<ui::Label>(Form2, name)->Text(), std::string(text)) << name;
    EXPECT_EQ(Items(Form2->ComboBox1),
              Texts({"COM 1", "COM 2", "COM 3", "COM 4", "COM 5", "COM 6", "COM 7", "COM 8"}));
    EXPECT_EQ(Items(Form2->ComboBox2), Texts({"8n1", "8n2", "8e1", "8o1"}));
    EXPECT_EQ(Items(Form2->ComboBox3),
              Texts({"2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"}));
    for (const char* name : {"ComboBox1", "ComboBox2", "ComboBox3"}) {
        auto* list = Find<ui::ComboBox>(Form2, name);
        EXPECT_EQ(list->ItemIndex(), -1) << name << ": nothing selected before the first show";
    }
    EXPECT_EQ(Find<ui::Edit>(Form2, "Edit1")->Text(), "1");
    auto* send = Find<ui::SpeedButton>(Form2, "SpeedButton3");
    auto* close = Find<ui::SpeedButton>(Form2, "SpeedButton1");
    EXPECT_EQ(send->Caption(), "Enviar parámetros");
    EXPECT_EQ(send->Hint(), "Otwiera okno dialogowe zmiany parametrów połaczenia");
    EXPECT_EQ(close->Caption(), "Cerrar");
    EXPECT_TRUE(close->Hint().empty());
    EXPECT_LT(send->Bounds().top, close->Bounds().top);
    EXPECT_EQ(send->Bounds().width, close->Bounds().width);
    EXPECT_EQ(harness::TabOrder(Form2), (Texts{"ComboBox1", "ComboBox2", "ComboBox3", "Edit1",
                                               "SpeedButton3", "SpeedButton1"}));
}

TEST_F(Uart, EachShowSelectsTheLinkSettingsAndTheCloseBoxTakesNothingOver) {
    linkSettings = {3, 2, 5, 0, 17};
    InForm2([&] {
        EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 3);
        EXPECT_EQ(Form2->ComboBox2->ItemIndex(), 2);
        EXPECT_EQ(Form2->ComboBox3->ItemIndex(), 5);
        EXPECT_EQ(Form2->Edit1->Text(), "17");
        Choose(1, 0, 7, "99");
        Form2->Close();  // the frame's close box
    });
    EXPECT_EQ(linkSettings.port, 3);
    EXPECT_EQ(linkSettings.framing, 2);
    EXPECT_EQ(linkSettings.baudIndex, 5);
    EXPECT_EQ(linkSettings.deviceAddress, 17);
    EXPECT_FALSE(Form3->Visible());
    EXPECT_TRUE(boxes.Boxes().empty());
    // What was chosen and not taken over is gone at the next show.
    InForm2([&] {
        EXPECT_EQ(Form2->ComboBox1->ItemIndex(), 3);
        EXPECT_EQ(Form2->Edit1->Text(), "17");
        Form2->Close();
    });
}

// Every address through both buttons: taken over with the lists, or refused with its own
// message and nothing changed; the window closes either way and "Enviar parámetros" still
// shows Form3, which starts from what the link settings now hold.
TEST_F(Uart, AddressIsCheckedBeforeAnythingIsTakenOver) {
    struct Case {
        const char* text;
        const char* message;  // nullptr: taken over
        int address;
    };
    const Case cases[] = {
        {"1", nullptr, 1},
        {"247", nullptr, 247},
        {"0", "Error en el Dirección", 0},
        {"248", "Error en el Dirección", 0},
        {"256", "Error en el Dirección", 0},
        {"300", "Error en el Dirección", 0},
        {"-1", "Error en el Dirección", 0},
        {"", "Error on el Dirección", 0},
        {"abc", "Error on el Dirección", 0},
        {"12x", "Error on el Dirección", 0},
        {"99999999999", "Error on el Dirección", 0},  // beyond the integer range
    };
    for (const bool viaSend : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(viaSend ? "Enviar parámetros, " : "Cerrar, ") + "\"" + c.text +
                         "\"");
            linkSettings = {0, 1, 2, 0, 9};
            boxes.Clear();
            InForm2([&] {
                Choose(2, 3, 7, std::string(c.text));
                Click(viaSend ? Form2->SpeedButton3 : Form2->SpeedButton1);
            });
            EXPECT_FALSE(Form2->Visible());
            if (c.message) {
                ASSERT_EQ(boxes.Boxes().size(), 1u);
                EXPECT_EQ(boxes.Boxes()[0].text, c.message);
                EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
                EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Error);
                EXPECT_EQ(linkSettings.port, 0);
                EXPECT_EQ(linkSettings.framing, 1);
                EXPECT_EQ(linkSettings.baudIndex, 2);
                EXPECT_EQ(linkSettings.deviceAddress, 9);
            } else {
                EXPECT_TRUE(boxes.Boxes().empty());
                EXPECT_EQ(linkSettings.port, 2);
                EXPECT_EQ(linkSettings.framing, 3);
                EXPECT_EQ(linkSettings.baudIndex, 7);
                EXPECT_EQ(linkSettings.deviceAddress, c.address);
            }
            EXPECT_EQ(linkSettings.isOpen, 0);
            EXPECT_EQ(Form3->Visible(), viaSend);
            if (viaSend) {
                EXPECT_FALSE(Form3->Modal());
                EXPECT_EQ(Form3->ComboBox1->ItemIndex(), linkSettings.framing);
                EXPECT_EQ(Form3->ComboBox2->ItemIndex(), linkSettings.baudIndex);
                EXPECT_EQ(std::stoi(Form3->Edit1->Text()), linkSettings.deviceAddress);
                Form3->Close();
            }
        }
    }
    EXPECT_EQ(display.RequestsServed(), 0);
}

// An open port is closed and opened again on the values taken over, also when nothing
// changed; a closed one stays closed. Seen on a line that records what the link does.
TEST_F(Uart, AnOpenPortIsReopenedAClosedOneStaysClosed) {
    testsupport::FakePortFixture fake;
    fake.Link();
    ASSERT_EQ(linkSettings.isOpen, 1);
    InForm2([&] { Click(Form2->SpeedButton1); });
    EXPECT_EQ(fake.line.opens, 2);
    EXPECT_EQ(fake.line.closes, 1);
    EXPECT_EQ(linkSettings.isOpen, 1);

    InForm2([&] {
        Choose(0, 0, 4, "5");
        Click(Form2->SpeedButton1);
    });
    EXPECT_EQ(fake.line.opens, 3);
    EXPECT_EQ(fake.line.settings.baud, 19200u);
    EXPECT_EQ(fake.line.settings.stopBits, 1);
    EXPECT_EQ(linkSettings.isOpen, 1);

    modbusLink().ClosePort();
    InForm2([&] {
        Choose(0, 1, 2, "6");
        Click(Form2->SpeedButton1);
    });
    EXPECT_EQ(fake.line.opens, 3);
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_EQ(linkSettings.deviceAddress, 6);
    EXPECT_TRUE(fake.line.written.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Uart, AReopenThatFailsLeavesThePortClosedWithoutAMessage) {
    testsupport::MappedPort com2(1, "/dev/ht527x-test-no-such-adapter");
    ASSERT_TRUE(OpenIfClosed());
    InForm2([&] {
        Choose(1, 1, 2, "1");
        Click(Form2->SpeedButton1);
    });
    EXPECT_EQ(linkSettings.isOpen, 0);
    EXPECT_FALSE(modbusLink().portOpen());
    EXPECT_EQ(linkSettings.port, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Each port's tooltip: the device it maps to and, when that cannot be opened now, why, in the
// serial layer's words.
TEST_F(Uart, EachPortTellsItsDeviceAndWhyItCannotBeOpened) {
    using testsupport::Pty;
    const std::string missing = "/dev/ht527x-test-no-such-adapter";
    Pty forbidden;
    forbidden.Own(0, testsupport::GroupId("dialout"), 0660);
    Pty held;
    Pty free;
    testsupport::MappedPort com2(1, missing), com3(2, forbidden.Slave()), com4(3, held.Slave()),
        com5(4, free.Slave());

    testsupport::HeldDevice holder(held.Slave());  // another program holds COM4
    ASSERT_TRUE(holder.Held());

    const auto tip = [](int port) { return Form2->ComboBox1->ItemHint(port); };
    ASSERT_TRUE(OpenIfClosed());  // COM1, the one in use by this program, is no trouble
    InForm2([&] {
        Form2->WaitForPortChecks();
        EXPECT_EQ(tip(0), "sim\nthe simulated display inside this program");
        EXPECT_EQ(tip(1), missing + "\nno such device");
        EXPECT_EQ(tip(3), held.Slave() + "\nin use by another program (" + holder.Name() +
                              ", pid " + std::to_string(holder.Pid()) + ")");
        EXPECT_EQ(tip(4), free.Slave());
        // The closed list tells what its chosen item tells.
        EXPECT_EQ(Form2->ComboBox1->Hint(), tip(0));
        harness::Select(Form2->ComboBox1, 1);
        EXPECT_EQ(Form2->ComboBox1->Hint(), tip(1));
        EXPECT_EQ(Items(Form2->ComboBox1)[1], "COM 2");
        Form2->Close();
    });
    // Root may open anything; an operator's account without the group may not.
    EXPECT_EQ(Form2->ComboBox1->ItemHint(2), forbidden.Slave());
    const std::string asOperator =
        testsupport::AsUser(testsupport::kNobody, testsupport::kNobody, [&] {
            Form2->ShowPortDevices();
            Form2->WaitForPortChecks();
            return tip(2);
        });
    EXPECT_EQ(asOperator, forbidden.Slave() +
                              "\npermission denied: the account must be in group 'dialout', "
                              "which owns " +
                              forbidden.Slave());

    holder.Release();
    Form2->ShowPortDevices();
    Form2->WaitForPortChecks();
    EXPECT_EQ(tip(3), held.Slave());
    EXPECT_EQ(linkSettings.isOpen, 1);  // the checks leave the open port alone
}

// The checks run beside the window: it is up, and can be closed, while gateways whose connect
// hangs are still being checked; each tooltip is filled when its answer comes.
TEST_F(Uart, TheWindowComesUpAtOnceWhileHangingGatewaysAreChecked) {
    testsupport::SilentListener hanging;
    const std::string url = "tcp://127.0.0.1:" + std::to_string(hanging.Port());
    std::vector<std::unique_ptr<testsupport::MappedPort>> mapped;
    for (int port = 0; port < platform::kPortCount; ++port)
        mapped.push_back(std::make_unique<testsupport::MappedPort>(port, url));
    const auto tip = [](int port) { return Form2->ComboBox1->ItemHint(port); };
    InForm2([&] {
        // A connect that hangs takes two seconds to give up: none of them has answered yet.
        for (int port = 0; port < platform::kPortCount; ++port)
            EXPECT_EQ(tip(port), url + "\nbeing checked") << port;
        EXPECT_EQ(Form2->ComboBox1->Hint(), tip(0));
        Form2->WaitForPortChecks();
        for (int port = 0; port < platform::kPortCount; ++port)
            EXPECT_EQ(tip(port), url + "\ncannot connect to 127.0.0.1 port " +
                                     std::to_string(hanging.Port()) + ": no answer within 2 s")
                << port;
        EXPECT_EQ(Form2->ComboBox1->Hint(), tip(0));
        Form2->Close();
    });
    // Shown again and closed at once: closing waits for no check.
    InForm2([&] {
        EXPECT_EQ(tip(0), url + "\nbeing checked");
        Form2->Close();
    });
    EXPECT_EQ(tip(0), url + "\nbeing checked");
}

// A check never touches the line the link holds or is opening: the link's open does not fail
// on the lock a check holds, and a gateway that serves one client keeps serving the link.
TEST_F(Uart, TheLinksLineIsLeftAloneByTheChecks) {
    testsupport::Pty adapter;
    testsupport::MappedPort com2(1, adapter.Slave());
    linkSettings.port = 1;
    ASSERT_TRUE(OpenIfClosed());
    const platform::PortCheck held = platform::CheckPortBeside(platform::ComPort(1));
    EXPECT_EQ(held.state, platform::PortState::Busy);
    EXPECT_EQ(held.holderPid, getpid());
    EXPECT_EQ(PortTip(held), adapter.Slave());
    modbusLink().ClosePort();
    EXPECT_EQ(platform::CheckPortBeside(platform::ComPort(1)).state, platform::PortState::Ready)
        << "checked once the link has let it go";
}

TEST(PortTip, ADevicePlusTheReasonWhenItCannotBeOpened) {
    platform::PortCheck check;
    check.device = "/dev/ttyUSB0";
    check.state = platform::PortState::Ready;
    EXPECT_EQ(PortTip(check), "/dev/ttyUSB0");
    check.state = platform::PortState::Busy;
    check.holderPid = getpid();
    EXPECT_EQ(PortTip(check), "/dev/ttyUSB0");
    check.holderPid = 812;
    check.holderName = "minicom";
    EXPECT_EQ(PortTip(check), "/dev/ttyUSB0\nin use by another program (minicom, pid 812)");
}

TEST(DeviceAddress, TextReadsAsAddressOutOfRangeOrNoInteger) {
    const std::pair<const char*, AddressText> cases[] = {
        {"1", AddressText::Valid},
        {"247", AddressText::Valid},
        {"+17", AddressText::Valid},
        {"0", AddressText::OutOfRange},
        {"248", AddressText::OutOfRange},
        {"-1", AddressText::OutOfRange},
        {"2147483647", AddressText::OutOfRange},
        {"", AddressText::NotAnInteger},
        {"1.5", AddressText::NotAnInteger},
        {"2147483648", AddressText::NotAnInteger},
    };
    for (auto [text, expected] : cases) {
        std::uint8_t address = 0;
        EXPECT_EQ(ReadDeviceAddress(text, address), expected) << text;
    }
    std::uint8_t address = 0;
    ReadDeviceAddress("+17", address);
    EXPECT_EQ(address, 17);
}

}  // namespace
