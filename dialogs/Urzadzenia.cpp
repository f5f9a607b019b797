#include "dialogs/Urzadzenia.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <initializer_list>

#include "dialogs/Common.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/qt/Guard.h"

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

QLabel* NewLabel(const char* name, const char* caption, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(name);
    return label;
}

// A label in the field's group at (row, column) of grid, the field beside it (a label alone
// when there is none).
QLabel* LabelledRow(QGridLayout* grid, int row, int column, const char* name, const char* caption,
                    QWidget* field) {
    auto* label = NewLabel(name, caption, grid->parentWidget());
    grid->addWidget(label, row, column);
    if (field) grid->addWidget(field, row, column + 1);
    return label;
}

QLineEdit* NewEdit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(name, parent);  // the design text is the control's name
    edit->setObjectName(name);
    return edit;
}

// A drop-down list that cannot be typed into.
QComboBox* NewList(const char* name, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->setEditable(false);
    return list;
}

QString ItemText(const char* name) {
    return QString::fromUtf8(name);
}
QString ItemText(std::uint32_t speed) {
    return QString::number(speed);
}

template <typename Items>
void AddItems(QComboBox* list, const Items& items) {
    for (const auto& item : items) list->addItem(ItemText(item));
    list->setCurrentIndex(-1);  // no item is selected until something is shown
}

}  // namespace

TForm8::TForm8() : Form("Form8") {
    setWindowTitle("Configurar dispositivos esclavos");

    // The display's own master line.
    GroupBox1 = new QGroupBox(QString::fromUtf8("Configuración comunicaciones"), this);
    GroupBox1->setObjectName("GroupBox1");
    ComboBox1 = NewList("ComboBox1", GroupBox1);
    ComboBox2 = NewList("ComboBox2", GroupBox1);
    Edit1 = NewEdit("Edit1", GroupBox1);
    Edit1->setToolTip(
        QString::fromUtf8("Czas oczekiwania na odpowiedź urządzenia podrzędnego w milisekundach"));
    auto* lineGrid = new QGridLayout(GroupBox1);
    Label1 = LabelledRow(lineGrid, 0, 0, "Label1", "Tipo", ComboBox1);
    Label2 = LabelledRow(lineGrid, 1, 0, "Label2", "Velocidad", ComboBox2);
    Label3 = LabelledRow(lineGrid, 2, 0, "Label3", "Time out ", Edit1);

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
    Label10 = NewLabel("Label10", "Sin lectura", GroupBox2);
    Edit2 = NewEdit("Edit2", GroupBox2);
    Edit3 = NewEdit("Edit3", GroupBox2);
    Edit4 = NewEdit("Edit4", GroupBox2);
    ComboBox3 = NewList("ComboBox3", GroupBox2);
    Edit5 = NewEdit("Edit5", GroupBox2);
    ComboBox4 = NewList("ComboBox4", GroupBox2);

    auto* slaveGrid = new QGridLayout(GroupBox2);
    slaveGrid->addWidget(TreeView1, 0, 0, 7, 1, Qt::AlignTop);
    slaveGrid->addWidget(Label10, 7, 0);
    Label4 = LabelledRow(slaveGrid, 0, 1, "Label4", "Direccion del dispositivo", Edit2);
    Label5 = LabelledRow(slaveGrid, 1, 1, "Label5", "Dirección base", Edit3);
    Label6 = LabelledRow(slaveGrid, 2, 1, "Label6", "Numero de Registros", Edit4);
    Label7 = LabelledRow(slaveGrid, 3, 1, "Label7", "Tipo de Registro", ComboBox3);
    Label8 = LabelledRow(slaveGrid, 4, 1, "Label8", "Frecuencia de lectura", Edit5);
    Label9 = LabelledRow(slaveGrid, 5, 1, "Label9", "en seg.", nullptr);
    Label11 = LabelledRow(slaveGrid, 6, 1, "Label11", "Comando de Lectura", ComboBox4);
    slaveGrid->setRowStretch(7, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(GroupBox1);
    left->addWidget(Memo1);
    for (SpeedButton* button : {SpeedButton1, SpeedButton2}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(26);
        left->addWidget(button);
    }
    left->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(GroupBox2);
    dialogs::UseDialogFrame(this);

    QWidget* tabOrder[] = {ComboBox1, ComboBox2, Edit1,     Memo1, TreeView1, Edit2,
                           Edit3,     Edit4,     ComboBox3, Edit5, ComboBox4};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);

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
    AddItems(ComboBox1, slaves::kBusFramingNames);
    AddItems(ComboBox2, slaves::kBusSpeeds);
    AddItems(ComboBox3, slaves::kRegisterTypeNames);
    AddItems(ComboBox4, slaves::kReadCommandNames);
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
        dialogs::ErrorMessage(kOutOfRange);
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
        dialogs::ErrorMessage(kTimeoutError);
        return false;
    }
    registerImage.Slot(slaves::kBusTimeoutRegister) = *timeout;
    return true;
}

bool TForm8::ReadSlaveConfiguration() {
    if (!OpenIfClosed()) return false;
    for (const Exchange& read : kReads) {
        const RegisterBlock& block = read.block;
        const int length = BuildBlockRead(block.start, block.count);
        // The timer runs only while the window waits for this reply; a tick, like a short
        // reply, ends the whole read. Started just before the send rather than after it: no
        // event is handled in between either way.
        Timer1->start();
        slaveReadFailed = false;
        SendAndWait(length, read.waitMs);
        if (!ReadReplyArrived(block.count, block.type)) slaveReadFailed = true;
        Timer1->stop();
        if (slaveReadFailed) return false;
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
