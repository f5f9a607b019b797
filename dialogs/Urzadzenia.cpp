#include "dialogs/Urzadzenia.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::Glyph;
using platform::qt::SpeedButton;

TForm8* Form8 = nullptr;

namespace {

// The slave index a tree node carries.
constexpr int kSlaveIndexRole = Qt::UserRole;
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

}  // namespace

TForm8::TForm8() : Form("Form8") {
    // The display's own master line.
    GroupBox1 = new QGroupBox(QString::fromUtf8("Configuración comunicaciones"), this);
    GroupBox1->setObjectName("GroupBox1");
    Label1 = dialogs::Label("Label1", "Tipo", GroupBox1);
    Label2 = dialogs::Label("Label2", "Velocidad", GroupBox1);
    Label3 = dialogs::Label("Label3", "Time out ", GroupBox1);
    ComboBox1 = dialogs::DropDownList("ComboBox1", GroupBox1);
    ComboBox2 = dialogs::DropDownList("ComboBox2", GroupBox1, 13);
    Edit1 = dialogs::EditField("Edit1", "Edit1", GroupBox1);
    Edit1->setToolTip(
        QString::fromUtf8("Czas oczekiwania na odpowiedź urządzenia podrzędnego w milisekundach"));
    dialogs::AddFieldRows(new QGridLayout(GroupBox1),
                          {{Label1, ComboBox1}, {Label2, ComboBox2}, {Label3, Edit1}}, kFieldWidth);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setPlainText(QString::fromUtf8(
        "Para anular comunicaciones con un\nequipo esclavo, poner en la dirección\nel valor 0."));
    Memo1->setFrameShape(QFrame::NoFrame);
    QPalette face = Memo1->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    Memo1->setPalette(face);
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 3 + 12);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setTabChangesFocus(true);  // Tab leaves the note, as it leaves any field

    SpeedButton1 =
        new SpeedButton("SpeedButton1", QString::fromUtf8("Leer configuración"), Glyph::Read, this);
    SpeedButton2 = new SpeedButton("SpeedButton2", QString::fromUtf8("Enviar configuración"),
                                   Glyph::Send, this);

    // The slaves: the tree with the status label under it, the fields beside it.
    GroupBox2 = new QGroupBox("Configurar esclavos", this);
    GroupBox2->setObjectName("GroupBox2");
    TreeView1 = new QTreeWidget(GroupBox2);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int k = 0; k < slaves::kSlaveCount; ++k) {
        auto* node = new QTreeWidgetItem(TreeView1, {QString("Dispositivo no. %1").arg(k + 1)});
        node->setData(0, kSlaveIndexRole, k);
    }
    TreeView1->setFixedHeight(TreeView1->sizeHintForRow(0) * slaves::kSlaveCount +
                              2 * TreeView1->frameWidth() + 4);
    TreeView1->setFixedWidth(
        TreeView1->fontMetrics().horizontalAdvance(QStringLiteral("Dispositivo no. 10")) +
        2 * TreeView1->indentation() + 2 * TreeView1->frameWidth() + 8);
    Label10 = dialogs::Label("Label10", "Sin lectura", GroupBox2);
    Label4 = dialogs::Label("Label4", "Direccion del dispositivo", GroupBox2);
    Label5 = dialogs::Label("Label5", "Dirección base", GroupBox2);
    Label6 = dialogs::Label("Label6", "Numero de Registros", GroupBox2);
    Label7 = dialogs::Label("Label7", "Tipo de Registro", GroupBox2);
    Label8 = dialogs::Label("Label8", "Frecuencia de lectura", GroupBox2);
    Label9 = dialogs::Label("Label9", "en seg.", GroupBox2);
    Label11 = dialogs::Label("Label11", "Comando de Lectura", GroupBox2);
    Edit2 = dialogs::EditField("Edit2", "Edit2", GroupBox2);
    Edit3 = dialogs::EditField("Edit3", "Edit3", GroupBox2);
    Edit4 = dialogs::EditField("Edit4", "Edit4", GroupBox2);
    ComboBox3 = dialogs::DropDownList("ComboBox3", GroupBox2, 13);
    Edit5 = dialogs::EditField("Edit5", "Edit5", GroupBox2);
    ComboBox4 = dialogs::DropDownList("ComboBox4", GroupBox2, 13);

    auto* slaveColumns = new QHBoxLayout(GroupBox2);
    auto* treeColumn = new QVBoxLayout;
    treeColumn->addWidget(TreeView1);
    treeColumn->addWidget(Label10);
    treeColumn->addStretch(1);
    auto* fields = new QGridLayout;
    dialogs::AddFieldRows(
        fields,
        {{Label4, Edit2}, {Label5, Edit3}, {Label6, Edit4}, {Label7, ComboBox3}, {Label8, Edit5}},
        kFieldWidth);
    fields->addWidget(Label9, fields->rowCount(), 0);  // under "Frecuencia de lectura"
    dialogs::AddFieldRows(fields, {{Label11, ComboBox4}}, kFieldWidth);
    fields->setRowStretch(fields->rowCount(), 1);
    slaveColumns->addLayout(treeColumn);
    slaveColumns->addLayout(fields);

    auto* left = new QGridLayout;
    dialogs::AddFullWidthRows(left, {GroupBox1, Memo1, SpeedButton1, SpeedButton2});
    left->setRowStretch(left->rowCount(), 1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(GroupBox2);
    dialogs::FixedDialogFrame(this, "Configurar dispositivos esclavos");
    // The line's group, the slaves' group, then the note.
    dialogs::TabOrder({ComboBox1, ComboBox2, Edit1, TreeView1, Edit2, Edit3, Edit4, ComboBox3,
                       Edit5, ComboBox4, Memo1});

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(kTimer1IntervalMs);

    fieldEdits_ = {{{Edit2, slaves::kSlaveAddress, "Error: Direccion del dispositivo."},
                    {Edit3, slaves::kBaseRegister, "Error: Dirección base."},
                    {Edit4, slaves::kRegisterCount, "Error: Numero de Registros."},
                    {Edit5, slaves::kReadPeriod, "Error: Frecuencia de lectura"}}};
    fieldLists_ = {{{ComboBox4, slaves::kReadCommand}, {ComboBox3, slaves::kRegisterType}}};

    Bind(TreeView1, &QTreeWidget::itemSelectionChanged, this, [this] {
        const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
        if (!selected.isEmpty()) TreeView1Change(selected.front());
    });
    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm8::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm8::SpeedButton2Click);
    Bind(Timer1, &QTimer::timeout, this, &TForm8::Timer1Timer);

    FormCreate();
}

void TForm8::FormCreate() {
    dialogs::AddItems(ComboBox1, kFramingTexts);
    for (std::uint32_t speed : slaves::kBusSpeeds) ComboBox2->addItem(QString::number(speed));
    ComboBox2->setCurrentIndex(-1);  // no item is selected until something is shown
    dialogs::AddItems(ComboBox3, slaves::kRegisterTypeNames);
    dialogs::AddItems(ComboBox4, slaves::kReadCommandNames);
}

void TForm8::FormShow() {
    ShowSlave(currentSlave);
    ShowBusSettings();
}

void TForm8::TreeView1Change(QTreeWidgetItem* node) {
    // A field that does not convert drops that slave's edits; the selection goes on.
    if (currentSlave >= 0) StoreSlaveFields(static_cast<std::uint8_t>(currentSlave));
    currentSlave = node->data(0, kSlaveIndexRole).toInt();
    ShowSlave(currentSlave);
}

void TForm8::Timer1Timer() {
    Timer1->stop();
    slaveReadFailed = true;
}

bool TForm8::StoreSlaveFields(std::uint8_t index) {
    if (index >= slaves::kSlaveCount) return false;
    slaves::SlaveRecord record{};
    for (const FieldEdit& f : fieldEdits_)
        if (!dialogs::EditToInt(f.edit, f.message, record[f.field])) return false;
    for (const FieldList& f : fieldLists_) record[f.field] = f.list->currentIndex();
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
        f.edit->setEnabled(selected);
        f.edit->setText(selected ? platform::qt::ToQt(platform::DecimalText(record[f.field]))
                                 : QString());
    }
    for (const FieldList& f : fieldLists_) {
        f.list->setEnabled(selected);
        if (selected) dialogs::SelectItem(f.list, record[f.field]);
    }
    Label10->setText(!selected                  ? kNoSlaveStatus
                     : slaves::IsPolled(record) ? "Sin lectura on"
                                                : "Sin lectura off");
}

void TForm8::ShowBusSettings() {
    const slaves::BusSettings bus = slaves::ReadBusSettings(registerImage);
    dialogs::SelectItem(ComboBox1, bus.framing);
    dialogs::SelectItem(ComboBox2, bus.speedIndex);
    Edit1->setText(platform::qt::ToQt(platform::DecimalText(slaves::BusTimeoutMs(bus.timeout))));
}

bool TForm8::StoreBusSettings() {
    // Framing and speed are taken over before, and whatever the outcome of, the time-out test.
    registerImage.Slot(slaves::kBusFramingRegister) =
        static_cast<std::uint32_t>(ComboBox1->currentIndex());
    registerImage.Slot(slaves::kBusSpeedRegister) =
        static_cast<std::uint32_t>(ComboBox2->currentIndex());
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
        // A reply that fails its check is dropped without a word and the read goes on.
        StoreReadReply(block.start, block.count, block.type);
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
