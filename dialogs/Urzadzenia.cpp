#include "dialogs/Urzadzenia.h"

#include <string>
#include <vector>

#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Convert.h"

using namespace device;

TForm8* Form8 = nullptr;

namespace {

constexpr const char* kNoSlaveStatus = "       ";  // seven blanks
constexpr const char* kOutOfRange = "Parámetros erróneos en los dispositivos esclavos anadidos.";
constexpr const char* kTimeoutError = "Error: Time Out";

struct Exchange {
    RegisterBlock block;
    std::uint32_t waitMs;
};
constexpr Exchange kReads[] = {{blocks::kMasterLine, 300}, {blocks::kSlaveDevices, 300}};
constexpr Exchange kWrites[] = {{blocks::kMasterLine, 500}, {blocks::kSlaveDevices, 1000}};

constexpr int kFieldWidth = 121;
constexpr int kTimer1IntervalMs = 500;
// The speed, type and command lists' rows are lower than the framing list's.
constexpr int kShortRows = 13;

// Left, the display's own master line in a group, the note under it and the two buttons as wide
// as that column; right, the slaves' group: the tree of ten slaves with the polling status under
// it, the selected slave's fields beside it.
ui::FormDesign Design() {
    using namespace ui::design;
    std::vector<ui::Cell> line;
    dialogs::AddFieldRows(
        line,
        {{Label("Label1", "Tipo"), DropDown("ComboBox1")},
         {Label("Label2", "Velocidad"), DropDown("ComboBox2", {}, kShortRows)},
         {Label("Label3", "Time out "),
          Edit("Edit1", "Edit1")
              .Hint("Czas oczekiwania na odpowiedź urządzenia podrzędnego w milisekundach")}},
        kFieldWidth);
    std::vector<ui::Cell> left;
    ui::Node note = Memo("Memo1",
                         "Para anular comunicaciones con un\nequipo esclavo, poner en la "
                         "dirección\nel valor 0.",
                         3);
    note.flat = true;
    dialogs::AddFullWidthRows(
        left, {GroupBox("GroupBox1", "Configuración comunicaciones", Grid(std::move(line))),
               std::move(note), SpeedButton("SpeedButton1", "Leer configuración", ui::Glyph::Read),
               SpeedButton("SpeedButton2", "Enviar configuración", ui::Glyph::Send)});

    std::vector<std::string> nodes;
    for (int k = 0; k < slaves::kSlaveCount; ++k)
        nodes.push_back("Dispositivo no. " + std::to_string(k + 1));
    std::vector<ui::Cell> fields;
    dialogs::AddFieldRows(
        fields,
        {{Label("Label4", "Direccion del dispositivo"), Edit("Edit2", "Edit2")},
         {Label("Label5", "Dirección base"), Edit("Edit3", "Edit3")},
         {Label("Label6", "Numero de Registros"), Edit("Edit4", "Edit4")},
         {Label("Label7", "Tipo de Registro"), DropDown("ComboBox3", {}, kShortRows)},
         {Label("Label8", "Frecuencia de lectura"), Edit("Edit5", "Edit5")}},
        kFieldWidth);
    fields.push_back(At(dialogs::NextRow(fields), 0, Label("Label9", "en seg.")));
    dialogs::AddFieldRows(
        fields, {{Label("Label11", "Comando de Lectura"), DropDown("ComboBox4", {}, kShortRows)}},
        kFieldWidth);
    const int fieldsEnd = dialogs::NextRow(fields);
    const int leftEnd = dialogs::NextRow(left);

    return {
        .name = "Form8",
        .caption = "Configurar dispositivos esclavos",
        .content = Row({
            Grid(std::move(left)).StretchRow(leftEnd),
            GroupBox("GroupBox2", "Configurar esclavos",
                     Row({Column({TreeView("TreeView1", std::move(nodes)),
                                  Label("Label10", "Sin lectura"), Stretch()}),
                          Grid(std::move(fields)).StretchRow(fieldsEnd)})),
        }),
        // The line's group, the slaves' group, then the note.
        .tabOrder = {"ComboBox1", "ComboBox2", "Edit1", "TreeView1", "Edit2", "Edit3", "Edit4",
                     "ComboBox3", "Edit5", "ComboBox4", "Memo1"},
        .timers = {{"Timer1", kTimer1IntervalMs}},
    };
}

}  // namespace

TForm8::TForm8() : Form(Design()) {
    GroupBox1 = Find<ui::GroupBox>("GroupBox1");
    Label1 = Find<ui::Label>("Label1");
    ComboBox1 = Find<ui::ComboBox>("ComboBox1");
    Label2 = Find<ui::Label>("Label2");
    ComboBox2 = Find<ui::ComboBox>("ComboBox2");
    Label3 = Find<ui::Label>("Label3");
    Edit1 = Find<ui::Edit>("Edit1");
    Memo1 = Find<ui::Memo>("Memo1");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");
    GroupBox2 = Find<ui::GroupBox>("GroupBox2");
    TreeView1 = Find<ui::TreeView>("TreeView1");
    Label4 = Find<ui::Label>("Label4");
    Edit2 = Find<ui::Edit>("Edit2");
    Label5 = Find<ui::Label>("Label5");
    Edit3 = Find<ui::Edit>("Edit3");
    Label6 = Find<ui::Label>("Label6");
    Edit4 = Find<ui::Edit>("Edit4");
    Label7 = Find<ui::Label>("Label7");
    ComboBox3 = Find<ui::ComboBox>("ComboBox3");
    Label8 = Find<ui::Label>("Label8");
    Label9 = Find<ui::Label>("Label9");
    Edit5 = Find<ui::Edit>("Edit5");
    Label11 = Find<ui::Label>("Label11");
    ComboBox4 = Find<ui::ComboBox>("ComboBox4");
    Label10 = Find<ui::Label>("Label10");
    Timer1 = Find<ui::Timer>("Timer1");

    fieldEdits_ = {{{Edit2, slaves::kSlaveAddress, "Error: Direccion del dispositivo."},
                    {Edit3, slaves::kBaseRegister, "Error: Dirección base."},
                    {Edit4, slaves::kRegisterCount, "Error: Numero de Registros."},
                    {Edit5, slaves::kReadPeriod, "Error: Frecuencia de lectura"}}};
    fieldLists_ = {{{ComboBox4, slaves::kReadCommand}, {ComboBox3, slaves::kRegisterType}}};

    ui::Bind(TreeView1->OnChange, this, &TForm8::TreeView1Change);
    ui::Bind(SpeedButton1->OnClick, this, &TForm8::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm8::SpeedButton2Click);
    ui::Bind(Timer1->OnTimer, this, &TForm8::Timer1Timer);

    FormCreate();
}

void TForm8::FormCreate() {
    ComboBox1->AddItems(dialogs::Texts(kFramingTexts));
    std::vector<std::string> speeds;
    for (std::uint32_t speed : slaves::kBusSpeeds) speeds.push_back(std::to_string(speed));
    ComboBox2->AddItems(speeds);  // no item is selected until something is shown
    ComboBox3->AddItems(dialogs::Texts(slaves::kRegisterTypeNames));
    ComboBox4->AddItems(dialogs::Texts(slaves::kReadCommandNames));
}

void TForm8::FormShow() {
    ShowSlave(currentSlave);
    ShowBusSettings();
}

void TForm8::TreeView1Change(int node) {
    // A field that does not convert drops that slave's edits; the selection goes on.
    if (currentSlave >= 0) StoreSlaveFields(static_cast<std::uint8_t>(currentSlave));
    currentSlave = node;
    ShowSlave(currentSlave);
}

void TForm8::Timer1Timer() {
    Timer1->Stop();
    slaveReadFailed = true;
}

bool TForm8::StoreSlaveFields(std::uint8_t index) {
    if (index >= slaves::kSlaveCount) return false;
    slaves::SlaveRecord record{};
    for (const FieldEdit& f : fieldEdits_)
        if (!dialogs::EditToInt(f.edit, f.message, record[f.field])) return false;
    for (const FieldList& f : fieldLists_) record[f.field] = f.list->ItemIndex();
    if (slaves::SlaveRecordInRange(record))
        slaves::WriteSlaveRecord(registerImage, index, record);
    else
        dialogs::ErrorBox(kOutOfRange);
    return true;
}

void TForm8::ShowSlave(std::int32_t index) {
    const bool selected = index >= 0 && index < slaves::kSlaveCount;
    const slaves::SlaveRecord record =
        selected ? slaves::ReadSlaveRecord(registerImage, index) : slaves::SlaveRecord{};
    for (const FieldEdit& f : fieldEdits_) {
        f.edit->SetEnabled(selected);
        f.edit->SetText(selected ? platform::DecimalText(record[f.field]) : std::string());
    }
    for (const FieldList& f : fieldLists_) {
        f.list->SetEnabled(selected);
        if (selected) dialogs::SelectItem(f.list, record[f.field]);
    }
    Label10->SetText(!selected                  ? kNoSlaveStatus
                     : slaves::IsPolled(record) ? "Sin lectura on"
                                                : "Sin lectura off");
}

void TForm8::ShowBusSettings() {
    const slaves::BusSettings bus = slaves::ReadBusSettings(registerImage);
    dialogs::SelectItem(ComboBox1, bus.framing);
    dialogs::SelectItem(ComboBox2, bus.speedIndex);
    Edit1->SetText(platform::DecimalText(slaves::BusTimeoutMs(bus.timeout)));
}

bool TForm8::StoreBusSettings() {
    // Framing and speed are taken over before, and whatever the outcome of, the time-out test.
    registerImage.Slot(slaves::kBusFramingRegister) =
        static_cast<std::uint32_t>(ComboBox1->ItemIndex());
    registerImage.Slot(slaves::kBusSpeedRegister) =
        static_cast<std::uint32_t>(ComboBox2->ItemIndex());
    std::int32_t ms = 0;
    if (!dialogs::EditToInt(Edit1, kTimeoutError, ms)) return false;
    const std::optional<std::uint32_t> timeout = slaves::BusTimeoutFromMs(ms);
    if (!timeout) {
        dialogs::ErrorBox(kTimeoutError);
        return false;
    }
    registerImage.Slot(slaves::kBusTimeoutRegister) = *timeout;
    return true;
}

bool TForm8::ReadSlaveConfiguration() {
    if (!OpenIfClosed()) return false;
    for (const Exchange& read : kReads) {
        const RegisterBlock& block = read.block;
        // A short reply (or the timer's tick) ends the whole read.
        if (!dialogs::SendAndAwait(Timer1, slaveReadFailed,
                                   BuildBlockRead(block.start, block.count), read.waitMs,
                                   [&] { return ReadReplyArrived(block.count, block.type); }))
            return false;
        // A reply that fails its check ends the read as a short one does.
        if (!StoreReadReply(block.start, block.count, block.type)) return false;
    }
    return true;
}

void TForm8::SpeedButton1Click() {
    if (!ReadSlaveConfiguration()) {
        CommunicationError();
        return;
    }
    ShowSlave(currentSlave);
    ShowBusSettings();
}

void TForm8::SpeedButton2Click() {
    // The port is opened before the fields are taken over; whether it opened is looked at
    // only once they are.
    OpenIfClosed();
    bool fieldsTaken = true;
    if (currentSlave >= 0) fieldsTaken = StoreSlaveFields(static_cast<std::uint8_t>(currentSlave));
    // Checked even when a slave field failed, so one click can show both kinds of message.
    if (!StoreBusSettings()) return;
    if (!fieldsTaken) return;
    if (!linkSettings.isOpen) return;
    // Each write is counted and drained on its own; the second goes out whatever the first
    // got back. The port is open, so WriteExchange does not open it again.
    for (const Exchange& write : kWrites)
        WriteExchange(write.block.start, write.block.count, write.waitMs);
}
