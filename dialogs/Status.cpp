#include "dialogs/Status.h"

#include <string>

#include "dialogs/Common.h"
#include "link/Modbus.h"
#include "platform/Dialogs.h"

using namespace device;

TForm7* Form7 = nullptr;

namespace {

constexpr std::uint32_t kWaitMs = 500;
constexpr int kDisplayFlags = 8;  // CheckBox1..8 in GroupBox1, the rest in GroupBox2

std::string BoxName(int flag) {
    return "CheckBox" + std::to_string(flag + 1);
}

// The display's own flags in one group, the slave devices' in another under it, each flag a
// check box, then the two buttons as wide as the window.
ui::FormDesign Design() {
    using namespace ui::design;
    std::vector<ui::Node> own, slaves;
    for (int i = 0; i < status::kFlagCount; ++i)
        (i < kDisplayFlags ? own : slaves)
            .push_back(CheckBox(BoxName(i), status::kFlags[static_cast<std::size_t>(i)].caption));
    std::vector<ui::Cell> grid;
    dialogs::AddFullWidthRows(grid, {GroupBox("GroupBox1", "Status", Column(std::move(own))),
                                     GroupBox("GroupBox2", "Status de los dispositivos esclavos",
                                              Column(std::move(slaves))),
                                     SpeedButton("SpeedButton2", "Leer", ui::Glyph::Read),
                                     SpeedButton("SpeedButton1", "Cerrar", ui::Glyph::Close)});
    return {.name = "Form7", .caption = "Status", .content = Grid(std::move(grid))};
}

}  // namespace

TForm7::TForm7() : Form(Design()) {
    GroupBox1 = Find<ui::GroupBox>("GroupBox1");
    GroupBox2 = Find<ui::GroupBox>("GroupBox2");
    for (int i = 0; i < status::kFlagCount; ++i)
        CheckBoxes[static_cast<std::size_t>(i)] = Find<ui::CheckBox>(BoxName(i));
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");

    ui::Bind(SpeedButton2->OnClick, this, &TForm7::SpeedButton2Click);
    ui::Bind(SpeedButton1->OnClick, this, &TForm7::SpeedButton1Click);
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
        CheckBoxes[i]->SetChecked(set[i]);
        CheckBoxes[i]->SetEnabled(set[i]);
    }
}

void TForm7::StoreStatus() {
    status::Marks marks{};
    for (std::size_t i = 0; i < CheckBoxes.size(); ++i) marks[i] = CheckBoxes[i]->Checked();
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
    if (OpenIfClosed()) {
        SendAndWait(BuildBlockWrite(blocks::kStatus.start, blocks::kStatus.count), kWaitMs);
        modbusLink().LeaveUnread();
    }
    Close();
}
