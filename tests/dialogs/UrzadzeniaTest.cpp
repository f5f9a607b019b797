// The slave devices window against the simulated display on the virtual clock: the display's
// master line and its ten slave records, read, edited one slave at a time, checked and sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/Main.h"
#include "device/UrzadzeniaEncoding.h"
#include "dialogs/Urzadzenia.h"
#include "link/Modbus.h"
#include "platform/Clock.h"
#include "support/Frames.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/Environment.h"

using namespace device;

using harness::Click;
using harness::Find;
using harness::Type;
using testsupport::Bytes;
using testsupport::WithCrc;

namespace {

// A slave field that converts to a number but breaks its range gives this text. One that does not
// convert gives a text of its own, such as kNoAddress for the address.
const char* const kOutOfRange = "Parámetros erróneos en los dispositivos esclavos anadidos.";
const char* const kTimeOut = "Error: Time Out";
const char* const kNoAddress = "Error: Direccion del dispositivo.";
const char* const kCommunication = "Error de Comunicaciones";

using Texts = std::vector<std::string>;

// The tests compare three places: the controls of Form8, the program's registerImage, and the
// registers and requests of the simulated display. An edit reaches the image when another slave is
// selected or the configuration is sent, and reaches the display by sending.
class SlaveDevices : public harness::DialogTest {
  protected:
    ui::Edit* Edit(const char* name) { return Find<ui::Edit>(Form8, name); }
    ui::ComboBox* List(const char* name) { return Find<ui::ComboBox>(Form8, name); }
    ui::TreeView* Tree() { return Find<ui::TreeView>(Form8, "TreeView1"); }

    // A click on "Dispositivo no. <number>".
    void SelectNode(int number) { harness::ClickNode(Tree(), number - 1); }
    // The click returns after the read has ended, its waits included, so a test can check the
    // result on the next line.
    void ReadConfiguration() { Click(Find<ui::SpeedButton>(Form8, "SpeedButton1")); }
    void SendConfiguration() { Click(Find<ui::SpeedButton>(Form8, "SpeedButton2")); }

    // The slave fields as the operator sees them: address, base, count, type, period,
    // command, status label.
    Texts SlaveFields() {
        // The list is built in the order of the fields in a slave record, with the status label
        // added at the end. An empty text for a list means that nothing is selected in it.
        Texts shown;
        for (const char* edit : {"Edit2", "Edit3", "Edit4"}) shown.push_back(Text(Edit(edit)));
        shown.push_back(harness::ChosenText(List("ComboBox3")));
        shown.push_back(Text(Edit("Edit5")));
        shown.push_back(harness::ChosenText(List("ComboBox4")));
        // The label holds seven blanks until a slave is chosen. In these tests it then reads "Sin
        // lectura off" for address 0 and "Sin lectura on" for the other addresses.
        shown.push_back(Find<ui::Label>(Form8, "Label10")->Text());
        return shown;
    }
    // Address, base, count and period typed in.
    void TypeSlave(const Texts& fields) {
        // The two lists, type and command, are left out, so these four texts are not a whole
        // record. Pass at most four; with fewer, the later edits keep their text.
        const char* edits[] = {"Edit2", "Edit3", "Edit4", "Edit5"};
        for (std::size_t i = 0; i < fields.size(); ++i) Type(Edit(edits[i]), fields[i]);
    }
    static std::string Text(const ui::Edit* edit) { return edit->Text(); }

    // The texts of the message boxes so far; each must have caption "Error" and the error
    // icon.
    Texts Messages() {
        // Boxes add up until boxes.Clear(), so a test with several cases must clear them or
        // compare only what was added. The caption and icon are checked here too, which makes a
        // call more than a plain getter.
        Texts texts;
        for (const platform::MessageBoxCall& box : boxes.Boxes()) {
            texts.push_back(box.text);
            EXPECT_EQ(box.caption, "Error") << box.text;
            EXPECT_EQ(box.icon, platform::MsgIcon::Error) << box.text;
        }
        return texts;
    }

    // The function 16 requests the display got.
    std::vector<Bytes> Writes() {
        // The second byte of a request is its function code. The size is tested first so that a
        // request of one byte is not read past its end.
        std::vector<Bytes> writes;
        for (const Bytes& request : display.RecentRequests())
            if (request.size() > 1 && request[1] == 16) writes.push_back(request);
        return writes;
    }

    // This fills the program's image and leaves the display's registers alone. Call it before a
    // slave is selected, since selecting copies the record into the fields.
    void SetImageRecords(const slaves::SlaveRecord& record) {
        for (int k = 0; k < slaves::kSlaveCount; ++k)
            slaves::WriteSlaveRecord(registerImage, k, record);
    }
};

// The 16-bit write of values from start, with its CRC.
Bytes WriteFrame(int start, const std::vector<std::uint16_t>& values) {
    // The header is address, function, start, register count and byte count, seven bytes in all.
    // The byte count has one byte, so values may hold at most 127 entries; the 60 of the slave
    // table give 120.
    Bytes frame = {1,
                   16,
                   static_cast<std::uint8_t>(start >> 8),
                   static_cast<std::uint8_t>(start),
                   0,
                   static_cast<std::uint8_t>(values.size()),
                   static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t v : values) {
        // Registers go out high byte first: 4464 is 0x1170 and is sent as 11 70.
        frame.push_back(static_cast<std::uint8_t>(v >> 8));
        frame.push_back(static_cast<std::uint8_t>(v));
    }
    return WithCrc(frame);
}

TEST_F(SlaveDevices, TheWindowWithItsGroupsListsHintNoteAndTree) {
    Form8->Show();
    EXPECT_EQ(Form8->Caption(), "Configurar dispositivos esclavos");
    EXPECT_EQ(Find<ui::GroupBox>(Form8, "GroupBox1")->Caption(), "Configuración comunicaciones");
    EXPECT_EQ(Find<ui::GroupBox>(Form8, "GroupBox2")->Caption(), "Configurar esclavos");
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Tipo"},
        {"Label2", "Velocidad"},
        {"Label3", "Time out "},
        {"Label4", "Direccion del dispositivo"},
        {"Label5", "Dirección base"},
        {"Label6", "Numero de Registros"},
        {"Label7", "Tipo de Registro"},
        {"Label8", "Frecuencia de lectura"},
        {"Label9", "en seg."},
        {"Label11", "Comando de Lectura"},
    };
    for (auto [name, caption] : labels)
        EXPECT_EQ(Find<ui::Label>(Form8, name)->Text(), std::string(caption)) << name;
    const struct {
        const char* name;
        Texts items;
        int itemHeight;
    } lists[] = {
        {"ComboBox1", {"8n1", "8n2", "8e1", "8o1"}, 16},
        {"ComboBox2",
         {"2400", "4800", "9600", "14400", "19200", "28800", "38400", "57600", "76800", "115200"},
         13},
        {"ComboBox3",
         {"0 - char", "1 - unsigned char", "2 - int", "3 - unsigned int", "4 - long",
          "5 - unsigned long", "6 - float"},
         13},
        {"ComboBox4", {"03", "04"}, 13},
    };
    for (const auto& [name, items, itemHeight] : lists) {
        ui::ComboBox* list = List(name);
        Texts shown;
        for (int i = 0; i < list->Count(); ++i) shown.push_back(list->ItemText(i));
        EXPECT_EQ(shown, items) << name;
        // The dropped list shows at most eight rows, so the ten speeds of ComboBox2 need scrolling
        // while the shorter lists are shown whole.
        const harness::DroppedList dropped = harness::DropDown(list);
        EXPECT_EQ(dropped.rowHeight, itemHeight) << name;
        EXPECT_EQ(dropped.rowsShown, std::min(list->Count(), 8)) << name;
    }
    EXPECT_EQ(Edit("Edit1")->Hint(),
              std::string("Czas oczekiwania na odpowiedź urządzenia podrzędnego w milisekundach"));
    auto* memo = Find<ui::Memo>(Form8, "Memo1");
    EXPECT_EQ(memo->Text(),
              std::string("Para anular comunicaciones con un\nequipo esclavo, poner en la "
                          "dirección\nel valor 0."));
    EXPECT_EQ(Find<ui::SpeedButton>(Form8, "SpeedButton1")->Caption(), "Leer configuración");
    EXPECT_EQ(Find<ui::SpeedButton>(Form8, "SpeedButton2")->Caption(), "Enviar configuración");

    ui::TreeView* tree = Tree();
    ASSERT_EQ(tree->Count(), 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(tree->NodeText(k), "Dispositivo no. " + std::to_string(k + 1));
    auto* timer = Find<ui::Timer>(Form8, "Timer1");
    // The interval is longer than the 300 ms that a read waits for one reply, so a wait of the
    // usual length ends before the timer's first tick.
    EXPECT_EQ(timer->Interval(), 500);
    EXPECT_FALSE(timer->Enabled());
    Form8->Close();
}

TEST_F(SlaveDevices, TabGoesThroughTheLineThenTheSlavesThenLeavesTheNote) {
    const std::vector<std::string> order = {
        "ComboBox1", "ComboBox2", "Edit1",     "TreeView1", "Edit2",        "Edit3",
        "Edit4",     "ComboBox3", "Edit5",     "ComboBox4", "Memo1",        "SpeedButton1",
        "SpeedButton2"};
    EXPECT_EQ(harness::TabOrder(Form8), order);

    Form8->Show();
    harness::Activate(Form8);
    SelectNode(1);  // the slave's fields take the focus only once a slave is chosen
    auto* memo = Find<ui::Memo>(Form8, "Memo1");
    const std::string note = memo->Text();
    Edit("Edit1")->SetFocus();
    // Starting from Edit1, the first Tab lands on TreeView1, the fourth entry. Ten stops to the
    // end and two from the front make twelve presses, ending just before Edit1 again.
    std::vector<std::string> after(order.begin() + 3, order.end());
    after.insert(after.end(), order.begin(), order.begin() + 2);  // and round again
    EXPECT_EQ(harness::PressTab(static_cast<int>(after.size())), after);
    // A memo can take a Tab as text. The unchanged note shows that the key moved the focus on.
    EXPECT_EQ(memo->Text(), note) << "Tab wrote into the note";
    Form8->Close();
}

TEST_F(SlaveDevices, StartUpViewThenNodeThree) {
    Form8->Show();
    EXPECT_EQ(harness::ChosenText(List("ComboBox1")), "8n1");
    EXPECT_EQ(harness::ChosenText(List("ComboBox2")), "2400");
    EXPECT_EQ(Text(Edit("Edit1")), "0");
    EXPECT_EQ(SlaveFields(), (Texts{"", "", "", "", "", "", "       "}));
    for (const char* name : {"Edit2", "Edit3", "Edit4", "Edit5"})
        EXPECT_FALSE(Edit(name)->Enabled()) << name;
    for (const char* name : {"ComboBox3", "ComboBox4"}) EXPECT_FALSE(List(name)->Enabled()) << name;
    // -1 means that no slave is selected yet, so there are no slave fields to take over when the
    // first node is clicked.
    EXPECT_EQ(Form8->currentSlave, -1);

    SelectNode(3);
    // Nodes are numbered from 1 on screen, while currentSlave counts from 0: "Dispositivo no. 3"
    // is slave 2, with its record at 4312.
    EXPECT_EQ(Form8->currentSlave, 2);
    EXPECT_EQ(SlaveFields(), (Texts{"0", "0", "0", "0 - char", "0", "03", "Sin lectura off"}));
    for (const char* name : {"Edit2", "Edit3", "Edit4", "Edit5"})
        EXPECT_TRUE(Edit(name)->Enabled()) << name;
    for (const char* name : {"ComboBox3", "ComboBox4"}) EXPECT_TRUE(List(name)->Enabled()) << name;
    EXPECT_TRUE(boxes.Boxes().empty());
    // Showing the window and choosing a slave work from the image alone. The display is asked when
    // the operator clicks a button.
    EXPECT_EQ(display.RequestsServed(), 0);
    Form8->Close();
}

TEST_F(SlaveDevices, ReadingShowsTheDisplaysConfigurationOverUnstoredEdits) {
    Form8->Show();
    SelectNode(1);
    // This edit is not stored yet. The read replaces it with the display's value, so address 2 is
    // expected below and not 99.
    Type(Edit("Edit2"), "99");
    ReadConfiguration();
    EXPECT_TRUE(boxes.Boxes().empty());
    // Two requests with a fixed wait of 300 ms each. The first asks for 3 registers from 4003
    // (0x0FA3), the second for 60 from 4300 (0x10CC), ten slaves of six registers.
    EXPECT_EQ(clock.SleptMs(), 600);
    EXPECT_EQ(display.RecentRequests(), (std::vector<Bytes>{WithCrc({1, 3, 0x0F, 0xA3, 0, 3}),
                                                            WithCrc({1, 3, 0x10, 0xCC, 0, 60})}));
    EXPECT_EQ(harness::ChosenText(List("ComboBox1")), "8n2");
    EXPECT_EQ(harness::ChosenText(List("ComboBox2")), "9600");
    // Register 4003 counts in steps of 100 ms: the display holds 10, and the field shows 1000.
    EXPECT_EQ(Text(Edit("Edit1")), "1000");
    EXPECT_EQ(SlaveFields(), (Texts{"2", "0", "4", "6 - float", "1", "03", "Sin lectura on"}));
    // Leaving slave 1 checks and stores its fields. They were just read and are in range, so no
    // message may appear.
    SelectNode(2);
    EXPECT_EQ(SlaveFields(),
              (Texts{"3", "100", "2", "3 - unsigned int", "5", "04", "Sin lectura on"}));
    EXPECT_TRUE(boxes.Boxes().empty());
    Form8->Close();
}

TEST_F(SlaveDevices, SlaveFieldsOutOfRangeAreRefusedAndTheRecordKept) {
    const slaves::SlaveRecord before = {1, 0, 1, 3, 1, 0};
    SetImageRecords(before);
    Form8->Show();
    // Starting on another node makes the first SelectNode(1) in the loop a real change of
    // selection, as it is in the later rounds.
    SelectNode(2);
    const struct {
        const char* edit;
        const char* text;
        slaves::SlaveField field;
        std::int32_t stored;  // when taken
        bool taken;
    } cases[] = {
        {"Edit2", "247", slaves::kSlaveAddress, 247, true},
        {"Edit2", "248", slaves::kSlaveAddress, 0, false},
        {"Edit2", "-1", slaves::kSlaveAddress, 0, false},
        {"Edit4", "0", slaves::kRegisterCount, 0, false},
        {"Edit4", "11", slaves::kRegisterCount, 0, false},
        {"Edit4", "1", slaves::kRegisterCount, 1, true},
        {"Edit4", "10", slaves::kRegisterCount, 10, true},
        {"Edit5", "0", slaves::kReadPeriod, 0, false},
        {"Edit5", "61", slaves::kReadPeriod, 0, false},
        {"Edit5", "1", slaves::kReadPeriod, 1, true},
        {"Edit5", "60", slaves::kReadPeriod, 60, true},
        {"Edit3", "70000", slaves::kBaseRegister, 70000, true},
        {"Edit3", "-5", slaves::kBaseRegister, -5, true},
    };
    for (const auto& c : cases) {
        // The record must be reset before SelectNode(1), because the selection loads the fields
        // from the image. In the other order the fields would still show the value stored by the
        // case before.
        slaves::WriteSlaveRecord(registerImage, 0, before);
        boxes.Clear();
        SelectNode(1);
        Type(Edit(c.edit), c.text);
        SelectNode(2);  // takes the fields of slave 1 over
        slaves::SlaveRecord expected = before;
        // A refused field leaves the whole record as it was; a taken one changes that field alone.
        if (c.taken) expected[c.field] = c.stored;
        EXPECT_EQ(slaves::ReadSlaveRecord(registerImage, 0), expected) << c.edit << " " << c.text;
        EXPECT_EQ(Messages(), c.taken ? Texts{} : Texts{kOutOfRange}) << c.edit << " " << c.text;
        // The selection moves to slave 2 even after a refusal, so the refused text is gone from
        // the fields and the operator is not held on slave 1.
        EXPECT_EQ(Form8->currentSlave, 1);
    }
    Form8->Close();
}

TEST_F(SlaveDevices, AFieldThatDoesNotConvertDropsThatSlavesEditsAndTheSelectionGoesOn) {
    const slaves::SlaveRecord before = {1, 0, 1, 3, 1, 0};
    SetImageRecords(before);
    // This record differs from the others in all six fields, so the check of SlaveFields() below
    // cannot pass with slave 1's values left on screen.
    slaves::WriteSlaveRecord(registerImage, 2, {7, 8, 9, 2, 10, 1});
    const struct {
        const char* edit;
        const char* text;
        const char* message;
    } cases[] = {
        {"Edit2", "x", kNoAddress},
        {"Edit3", "", "Error: Dirección base."},
        {"Edit4", "1.5", "Error: Numero de Registros."},
        {"Edit5", "99999999999", "Error: Frecuencia de lectura"},
    };
    Form8->Show();
    for (const auto& c : cases) {
        SelectNode(1);
        // Cleared after the selection of slave 1, so that the one message counted comes from
        // leaving it.
        boxes.Clear();
        TypeSlave({"5", "6", "7", "8"});  // valid edits, all dropped with the one that fails
        Type(Edit(c.edit), c.text);
        SelectNode(3);
        EXPECT_EQ(Messages(), Texts{c.message}) << c.edit;
        // The other three edits were valid, yet none of them is stored: a record is taken over
        // whole or not at all.
        EXPECT_EQ(slaves::ReadSlaveRecord(registerImage, 0), before) << c.edit;
        EXPECT_EQ(Form8->currentSlave, 2) << c.edit;
        EXPECT_EQ(Tree()->Selected(), 2) << c.edit;
        EXPECT_EQ(SlaveFields(), (Texts{"7", "8", "9", "2 - int", "10", "04", "Sin lectura on"}))
            << c.edit;
    }
    Form8->Close();
}

TEST_F(SlaveDevices, TheTimeOutIsTakenFrom100To6099MsAndFramingAndSpeedAlways) {
    const struct {
        const char* entry;
        bool taken;
        std::uint32_t timeout;  // register 4003 afterwards
        const char* shownAgain;
    } cases[] = {
        {"99", false, 10, "1000"},   {"0", false, 10, "1000"},   {"6100", false, 10, "1000"},
        {"-100", false, 10, "1000"}, {"abc", false, 10, "1000"}, {"100", true, 1, "100"},
        {"6099", true, 60, "6000"},  {"250", true, 2, "200"},
    };
    for (const auto& c : cases) {
        // The 10 stands for 1000 ms. It is the value that must survive a refused entry and be
        // shown again when the window is reopened.
        registerImage.Slot(4003) = 10;
        registerImage.Slot(4004) = 0;
        registerImage.Slot(4005) = 0;
        boxes.Clear();
        // The display's counter runs on over all cases, so each case compares against its own
        // start.
        const int served = display.RequestsServed();
        Form8->Show();
        harness::Select(List("ComboBox1"), 2);  // 8e1
        harness::Select(List("ComboBox2"), 8);  // 76800
        Type(Edit("Edit1"), c.entry);
        SendConfiguration();
        EXPECT_EQ(registerImage.Value(4003), c.timeout) << c.entry;
        // Framing and speed reach the image even when the time-out is refused. The image can then
        // hold values that were not sent, since a refused time-out stops both writes.
        EXPECT_EQ(registerImage.Value(4004), 2u) << c.entry;
        EXPECT_EQ(registerImage.Value(4005), 8u) << c.entry;
        EXPECT_EQ(Messages(), c.taken ? Texts{} : Texts{kTimeOut}) << c.entry;
        EXPECT_EQ(display.RequestsServed() - served, c.taken ? 2 : 0) << c.entry;
        if (c.taken) {
            EXPECT_EQ(display.Register(4003), c.timeout) << c.entry;
        }
        Form8->Close();
        Form8->Show();
        // The reopened window shows what was stored, not what was typed: 250 became 2 and comes
        // back as 200, and 6099 as 6000.
        EXPECT_EQ(Text(Edit("Edit1")), c.shownAgain) << c.entry;
        Form8->Close();
    }
}

TEST_F(SlaveDevices, SendingWritesBothBlocksAndTheLowSixteenBitsOfEachField) {
    Form8->Show();
    SelectNode(1);
    TypeSlave({"5", "70000", "2", "3"});
    harness::Select(List("ComboBox3"), 6);
    harness::Select(List("ComboBox4"), 1);
    Type(Edit("Edit1"), "1000");
    harness::Select(List("ComboBox1"), 1);
    harness::Select(List("ComboBox2"), 5);
    SendConfiguration();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(clock.SleptMs(), 1500);
    // The image keeps the full 70000, but a register on the line has sixteen bits, so the display
    // gets 70000 - 65536 = 4464.
    EXPECT_EQ(registerImage.Value(4301), 70000u);
    std::vector<std::uint16_t> records(60, 0);
    // In record order: address, base, count, type, period, command. The type and the command are
    // the indexes chosen in their lists, 6 for float and 1 for "04".
    const std::uint16_t first[] = {5, 4464, 2, 6, 3, 1};
    std::copy(std::begin(first), std::end(first), records.begin());
    const std::vector<Bytes> expected = {WriteFrame(4003, {10, 1, 5}), WriteFrame(4300, records)};
    EXPECT_EQ(Writes(), expected);
    // Seven header bytes, 120 bytes for the 60 registers and two of CRC. The whole table goes out
    // in one request, also when a single slave was edited.
    EXPECT_EQ(expected[1].size(), 129u);
    EXPECT_EQ(display.Register(4301), 4464u);
    EXPECT_EQ(display.Register(4005), 5u);
    Form8->Close();
}

TEST_F(SlaveDevices, AnOutOfRangeFieldOnSendIsReportedAndTheOldRecordSent) {
    // Stored before the window is shown, so that selecting slave 1 fills the fields with it and
    // only the register count is wrong afterwards.
    slaves::WriteSlaveRecord(registerImage, 0, {2, 0, 4, 6, 1, 0});
    Form8->Show();
    SelectNode(1);
    Type(Edit("Edit1"), "1000");
    Type(Edit("Edit4"), "11");
    SendConfiguration();
    EXPECT_EQ(Messages(), Texts{kOutOfRange});
    // An out-of-range field does not stop the sending: both blocks go out, with the record the
    // image held before the edit.
    ASSERT_EQ(Writes().size(), 2u);
    EXPECT_EQ(Writes()[0], WriteFrame(4003, {10, 0, 0}));
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(display.Register(4300 + f), (std::vector<std::uint32_t>{2, 0, 4, 6, 1, 0}[f]));
    Form8->Close();
}

// Unlike an out-of-range field, one that does not convert stops both writes. The time-out is still
// checked afterwards, so with "0" two messages appear, the address first; with "1000" there is one
// and still nothing is sent.
TEST_F(SlaveDevices, AnUnconvertibleAddressOnSendSendsNothingAndTheTimeOutIsStillChecked) {
    const struct {
        const char* timeout;
        Texts messages;
    } cases[] = {
        {"0", {kNoAddress, kTimeOut}},
        {"1000", {kNoAddress}},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        Form8->Show();
        SelectNode(1);
        Type(Edit("Edit2"), "x");
        Type(Edit("Edit1"), c.timeout);
        SendConfiguration();
        EXPECT_EQ(Messages(), c.messages) << c.timeout;
        EXPECT_EQ(display.RequestsServed(), 0) << c.timeout;
        Form8->Close();
    }
}

TEST_F(SlaveDevices, ARegisterTypeOutsideTheListShowsNoSelectionAndGoesBackAs65535) {
    // The list ends at 6, so 7 has no entry to select.
    display.SetRegister(4303, 7);
    Form8->Show();
    SelectNode(1);
    ReadConfiguration();
    EXPECT_EQ(List("ComboBox3")->ItemIndex(), -1);
    EXPECT_EQ(SlaveFields(), (Texts{"2", "0", "4", "", "1", "03", "Sin lectura on"}));
    SendConfiguration();
    // No selection is index -1, and it is stored as such: the 7 that was read is lost, and the low
    // sixteen bits, 65535, go to the display.
    EXPECT_EQ(registerImage.Value(4303), 0xFFFFFFFFu);
    ASSERT_EQ(Writes().size(), 2u);
    const Bytes records = Writes()[1];
    ASSERT_EQ(records.size(), 129u);
    // Data starts after the seven header bytes and the type is the fourth register of slave 0, so
    // its two bytes are at 13 and 14.
    EXPECT_EQ(records[7 + 2 * 3], 0xFF);
    EXPECT_EQ(records[8 + 2 * 3], 0xFF);
    // The display takes the empty selection as such.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(display.Register(4303), 65535u);
    Form8->Close();
}

TEST_F(SlaveDevices, ADisplayThatAnswersOnlyTheFirstReadLeavesTheControls) {
    // The fault is bound to the slave table, so the request for the master line is still answered.
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer, blocks::kSlaveDevices));
    Form8->Show();
    SelectNode(1);
    ReadConfiguration();
    EXPECT_EQ(Messages(), Texts{kCommunication});
    // The first reply is in the image before the second request fails, but the controls are filled
    // only after both succeed. After such a failure the image and the controls differ: 10 here,
    // "0" in the time-out field.
    EXPECT_EQ(registerImage.Value(4003), 10u);
    EXPECT_EQ(registerImage.Value(4004), 1u);
    EXPECT_EQ(registerImage.Value(4005), 2u);
    EXPECT_EQ(registerImage.Value(4300), 0u);
    EXPECT_EQ(Text(Edit("Edit1")), "0");
    EXPECT_EQ(harness::ChosenText(List("ComboBox1")), "8n1");
    EXPECT_EQ(SlaveFields(), (Texts{"0", "0", "0", "0 - char", "0", "03", "Sin lectura off"}));
    Form8->Close();
}

// The window's 300 ms are fixed whatever the line's speed: at 2400 bit/s the table's 125-byte
// reply takes 573 ms and never arrives in time; at 4800 bit/s (286 ms) only a display that
// answers within about 13 ms is read. Between 13.5 and 16 ms all but the last byte are there:
// the count is met, the reply fails its check and is reported as a missing one.
TEST_F(SlaveDevices, TheTablesFixedWaitFailsAt2400AndIsAtTheEdgeAt4800) {
    struct Case {
        int speedCode;  // the display's and the PC's: 0 2400, 1 4800, 2 9600
        std::uint32_t turnaroundUs;
        bool message;
        bool read;
    };
    // At 9600 bit/s the 125 bytes of eleven bits take about 143 ms, so even a display that waits
    // 50 ms is done well within the 300 ms.
    const Case cases[] = {{0, 5'000, true, false},  {1, 5'000, false, true},
                          {1, 13'000, false, true}, {1, 15'000, true, false},
                          {1, 20'000, true, false}, {2, 50'000, false, true}};
    Form8->Show();
    for (const Case& c : cases) {
        display.SetLine(1, 1, c.speedCode);
        display.SetTurnaroundUs(c.turnaroundUs);
        // The display and the PC must change speed together. The port is closed because the new
        // index takes effect when the next read opens it.
        linkSettings.baudIndex = static_cast<std::uint8_t>(c.speedCode);
        modbusLink().ClosePort();
        // A value of its own for each speed, with the image set to 0, tells a fresh reply from one
        // left by an earlier case.
        display.SetRegister(4300, 40 + c.speedCode);
        registerImage.Slot(4300) = 0;
        const Texts before = Messages();
        ReadConfiguration();
        const Texts after = Messages();
        // The boxes are not cleared in this loop, so only those added since the case began are
        // compared.
        EXPECT_EQ(Texts(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end()),
                  c.message ? Texts{kCommunication} : Texts{})
            << c.speedCode << " " << c.turnaroundUs;
        EXPECT_EQ(registerImage.Value(4300), c.read ? 40u + c.speedCode : 0u)
            << c.speedCode << " " << c.turnaroundUs;
        // The rest of a reply that came too late must not spill into the next case.
        platform::Sleep(1'000);
    }
    Form8->Close();
}

// As after a short reply: one message, the fields as they were, and a rejected first reply
// ends the read before the second request.
TEST_F(SlaveDevices, AReplyThatFailsItsCheckEndsTheReadAsAShortOneDoes) {
    for (const RegisterBlock& block : {blocks::kMasterLine, blocks::kSlaveDevices}) {
        for (sim::Fault fault : harness::kRejectedReplies) {
            SCOPED_TRACE(std::string(sim::FaultName(fault)) + " in " +
                         std::to_string(block.start));
            boxes.Clear();
            // Without this the faults of earlier rounds would stay active, and a failure in the
            // first block would hide the one meant for the second.
            display.ClearFaults();
            display.AddFault(sim::FaultSwitch(fault, block));
            const int before = display.RequestsServed();
            Form8->Show();
            SelectNode(1);
            Type(Edit("Edit1"), "700");
            ReadConfiguration();
            EXPECT_EQ(Messages(), Texts{kCommunication});
            // A rejected reply for the master line ends the read after one request. For the slave
            // table to be rejected, both requests must have been made.
            EXPECT_EQ(display.RequestsServed() - before,
                      block.start == blocks::kMasterLine.start ? 1 : 2);
            // The 700 was typed and not sent. It is still there because a failed read does not
            // refill the controls.
            EXPECT_EQ(Text(Edit("Edit1")), "700");
            EXPECT_EQ(registerImage.Value(4300), 0u);
            Form8->Close();
        }
    }
}

TEST_F(SlaveDevices, EachWriteIsCountedOnItsOwnAndTheSecondAlwaysSent) {
    const struct {
        const char* what;
        std::optional<RegisterBlock> silentFor;
        int messages;
    } cases[] = {
        {"first unanswered", blocks::kMasterLine, 1},
        {"second unanswered", blocks::kSlaveDevices, 1},
        {"none answered", std::nullopt, 2},
    };
    for (const auto& c : cases) {
        display.ClearFaults();
        // With a block the fault hits requests for that block; without one it hits both writes.
        display.AddFault(c.silentFor ? sim::FaultSwitch(sim::Fault::NoAnswer, *c.silentFor)
                                     : sim::FaultSwitch(sim::Fault::NoAnswer));
        boxes.Clear();
        const std::size_t before = Writes().size();
        Form8->Show();
        Type(Edit("Edit1"), "500");
        SendConfiguration();
        // One message for each unanswered write, so a silent display gives the same text twice.
        EXPECT_EQ(Messages(), Texts(static_cast<std::size_t>(c.messages), kCommunication))
            << c.what;
        // Sending goes on after an unanswered first write, whereas reading stops at the first
        // failure.
        EXPECT_EQ(Writes().size() - before, 2u) << c.what;
        Form8->Close();
    }
}

TEST_F(SlaveDevices, WithoutAPortReadingSaysSoAndSendingTakesTheFieldsOverSilently) {
    // The variable names the device behind COM1. It is set before the first read because that is
    // when the port is opened, and a path that does not exist makes the open fail.
    testsupport::SetEnv("HT527X_COM1", "/nonexistent/ht527x-port");
    Form8->Show();
    SelectNode(1);
    ReadConfiguration();
    EXPECT_EQ(Messages(), Texts{kCommunication});
    boxes.Clear();
    TypeSlave({"9", "1", "2", "3"});
    Type(Edit("Edit1"), "300");
    SendConfiguration();
    // With no port, sending shows no box, but the fields below are in the image all the same.
    // Silence here does not mean that the display got them.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(slaves::ReadSlaveRecord(registerImage, 0), (slaves::SlaveRecord{9, 1, 2, 0, 3, 0}));
    EXPECT_EQ(registerImage.Value(4003), 3u);
    EXPECT_EQ(display.RequestsServed(), 0);
    // No request went out, so there was no reply to wait for, and the virtual clock stands still.
    EXPECT_EQ(clock.SleptMs(), 0);
    Form8->Close();
}

// Sees each wait of a read begin and end, and can act at its start.
struct WaitWatcher : platform::SleepObserver {
    std::function<void()> atBegin;
    // One entry is added for each wait, so the length of these lists also tells how many requests
    // a read made.
    std::vector<bool> timerActive, failedFlag;
    void SleepBegins(std::uint32_t) override {
        timerActive.push_back(Find<ui::Timer>(Form8, "Timer1")->Enabled());
        failedFlag.push_back(Form8->slaveReadFailed);
        // Called after the states are recorded, so the entry shows the timer as it was before the
        // action changed anything.
        if (atBegin) atBegin();
    }
    void SleepEnds() override {}
};

class SlaveReadTimer : public SlaveDevices {
  protected:
    SlaveReadTimer() { platform::SetSleepObserver(&watcher); }
    // The observer is a plain pointer to a member of this fixture. It is taken back before the
    // member is destroyed, or a later sleep would call into a dead object.
    ~SlaveReadTimer() override { platform::SetSleepObserver(nullptr); }
    WaitWatcher watcher;
};

TEST_F(SlaveReadTimer, RunsOnlyWhileEachReadWaits) {
    Form8->Show();
    ReadConfiguration();
    // Two waits, both with the timer running and the failure flag down. The checks after the read
    // show the timer stopped again.
    EXPECT_EQ(watcher.timerActive, (std::vector<bool>{true, true}));
    EXPECT_EQ(watcher.failedFlag, (std::vector<bool>{false, false}));
    EXPECT_FALSE(Find<ui::Timer>(Form8, "Timer1")->Enabled());
    EXPECT_FALSE(Form8->slaveReadFailed);
    EXPECT_TRUE(boxes.Boxes().empty());
    Form8->Close();
}

TEST_F(SlaveReadTimer, ATickDuringAWaitEndsTheReadAsFailed) {
    Form8->Show();
    auto* timer = Find<ui::Timer>(Form8, "Timer1");
    // The timer's own signal, as the message loop would deliver its tick.
    watcher.atBegin = [timer] { harness::TheDriver().Tick(*timer); };
    ReadConfiguration();
    // The tick comes inside the first wait and sets slaveReadFailed, which the read looks at
    // before going on to the slave table.
    EXPECT_EQ(watcher.timerActive.size(), 1u) << "the second request is not sent";
    // The flag stays set after the read has ended.
    EXPECT_TRUE(Form8->slaveReadFailed);
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(Messages(), Texts{kCommunication});
    EXPECT_EQ(Text(Edit("Edit1")), "0");
    Form8->Close();
}

TEST_F(SlaveDevices, AReopenedWindowShowsTheSlaveLastSelectedFromTheImage) {
    Form8->Show();
    SelectNode(3);
    Type(Edit("Edit2"), "9");
    // Closing does not take the fields over, unlike choosing another slave or sending, so the 9 is
    // lost.
    Form8->Close();
    Form8->Show();
    EXPECT_EQ(Form8->currentSlave, 2);
    EXPECT_EQ(Tree()->Selected(), 2);
    EXPECT_EQ(Text(Edit("Edit2")), "0") << "the unstored edit is overwritten";
    // 4312 is 4300 + 6 * 2, the address of the slave on node 3.
    EXPECT_EQ(registerImage.Value(4312), 0u);
    Form8->Close();
}

}  // namespace
