#include "dialogs/Status.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <string>

#include "dialogs/Common.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::Glyph;
using platform::qt::SpeedButton;

TForm7* Form7 = nullptr;

namespace {
constexpr std::uint32_t kWaitMs = 500;
constexpr int kDisplayFlags = 8;  // CheckBox1..8 in GroupBox1, the rest in GroupBox2
}  // namespace

TForm7::TForm7() : Form("Form7") {
    GroupBox1 = new QGroupBox("Status", this);
    GroupBox1->setObjectName("GroupBox1");
    GroupBox2 = new QGroupBox("Status de los dispositivos esclavos", this);
    GroupBox2->setObjectName("GroupBox2");
    auto* displayFlags = new QVBoxLayout(GroupBox1);
    auto* slaveFlags = new QVBoxLayout(GroupBox2);
    for (int i = 0; i < status::kFlagCount; ++i) {
        const bool own = i < kDisplayFlags;
        auto* box =
            new QCheckBox(QString::fromUtf8(status::kFlags[static_cast<std::size_t>(i)].caption),
                          own ? GroupBox1 : GroupBox2);
        box->setObjectName(QString("CheckBox%1").arg(i + 1));
        (own ? displayFlags : slaveFlags)->addWidget(box);
        CheckBoxes[static_cast<std::size_t>(i)] = box;
    }

    SpeedButton2 = new SpeedButton("SpeedButton2", "Leer", Glyph::Read, this);
    SpeedButton1 = new SpeedButton("SpeedButton1", "Cerrar", Glyph::Close, this);

    auto* layout = new QGridLayout(this);
    dialogs::AddFullWidthRows(layout, {GroupBox1, GroupBox2, SpeedButton2, SpeedButton1});
    dialogs::FixedDialogFrame(this, "Status");

    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm7::SpeedButton2Click);
    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm7::SpeedButton1Click);
}

void TForm7::FormShow() {
    ShowStatus();
}

void TForm7::ShowStatus() {
    const status::Registers registers{registerImage.Value(status::kRegister1),
                                      registerImage.Value(status::kRegister2)};
    const status::Marks set = status::Decode(registers);
    for (std::size_t i = 0; i < CheckBoxes.size(); ++i) {
        // A clear flag loses its mark too: left marked, "Cerrar" would write back as set a
        // flag that the display has already cleared.
        CheckBoxes[i]->setChecked(set[i]);
        CheckBoxes[i]->setEnabled(set[i]);
    }
}

void TForm7::StoreStatus() {
    status::Marks marks{};
    for (std::size_t i = 0; i < CheckBoxes.size(); ++i) marks[i] = CheckBoxes[i]->isChecked();
    const status::Registers registers = status::Encode(marks);
    registerImage.Slot(status::kRegister1) = registers.status1;
    registerImage.Slot(status::kRegister2) = registers.status2;
}

void TForm7::SpeedButton2Click() {
    const RegisterBlock& block = blocks::kStatus;
    if (!OpenIfClosed()) return;
    if (!SendAndWait(BuildBlockRead(block.start, block.count), kWaitMs)) return;
    // Unlike the common read, a reply that fails its check is reported like a missing one,
    // and as information rather than as an error; the boxes keep what they show.
    if (!ReadReplyArrived(block.count, block.type) ||
        !StoreReadReply(block.start, block.count, block.type)) {
        platform::MessageBox(kCommunicationErrorText, "Error", platform::MsgIcon::Information);
        return;
    }
    ShowStatus();
}

void TForm7::SpeedButton1Click() {
    StoreStatus();
    // The acknowledgement is neither counted nor read, and nothing is said when the port
    // cannot be opened: the view closes in every case. The next request's purge drops the
    // acknowledgement.
    if (OpenIfClosed())
        SendAndWait(BuildBlockWrite(blocks::kStatus.start, blocks::kStatus.count), kWaitMs);
    close();
}
