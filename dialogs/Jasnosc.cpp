/*
 * Edits the display's brightness block in a window of two times and two brightnesses, with the
 * register image standing between the controls and the port. Showing the window fills the controls
 * from the image. Sending stores the controls in the image first and then writes the block;
 * reading takes the block into the image and then refreshes the controls. Closing stores the
 * entries without sending them.
 */
#include "dialogs/Jasnosc.h"

#include "device/JasnoscEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Convert.h"

using namespace device;

TForm6* Form6 = nullptr;

namespace {

constexpr std::uint32_t kBrightnessWaitMs = 500;

// The window as the operator sees it: the four fields with their labels (each brightness's
// label with a smaller second line under it), then the two buttons as wide as the window.
ui::FormDesign Design() {
    using namespace ui::design;
    ui::Font smaller;
    smaller.percent = 85;
    // Stacks the two label lines in one grid cell, so that both stay beside the one field they
    // describe.
    const auto labelPair = [&](const char* name, const char* text, const char* under,
                               const char* underText) {
        return Column({Label(name, text), Label(under, underText).WithFont(smaller)}).Tight();
    };
    return {
        .name = "Form6",
        .caption = "Brillo",
        .content = Column({
            Grid({
                At(0, 0, Label("Label1", "Inicio del dia")),
                At(0, 1, TimePicker("DateTimePicker1", "HH:mm:ss")),
                At(1, 0, labelPair("Label3", "Brillo para dia", "Label5", "(valor máx.)")),
                At(1, 1,
                   Edit("Edit1", "Edit1")
                       .Hint("Dla wyświetlaczy RQ określa poziom jasności dla dnia. Dla "
                             "wyświetlaczy TS9 oznacza maksymalną jasność.")),
                At(2, 0, Label("Label2", "Inicio de la noche")),
                At(2, 1, TimePicker("DateTimePicker2", "HH:mm:ss")),
                At(3, 0, labelPair("Label4", "Brillo para noche", "Label6", "(valor min)")),
                At(3, 1,
                   Edit("Edit2", "Edit1")
                       .Hint("Dla wyświetlaczy RQ określa poziom jasności dla nocy. Dla "
                             "wyświetlaczy TS9 oznacza minimalną jasność.")),
            }),
            SpeedButton("SpeedButton1", "Enviar", ui::Glyph::Send).Expand(),
            SpeedButton("SpeedButton2", "Leer", ui::Glyph::Read).Expand(),
        }),
        .tabOrder = {"DateTimePicker1", "Edit1", "DateTimePicker2", "Edit2"},
    };
}

}  // namespace

// Controls are looked up by the names Design() gives them, so a name changed there must change
// here too. The handlers are bound last, once the button pointers are set.
TForm6::TForm6() : Form(Design()) {
    Label1 = Find<ui::Label>("Label1");
    Label3 = Find<ui::Label>("Label3");
    Label5 = Find<ui::Label>("Label5");
    Label2 = Find<ui::Label>("Label2");
    Label4 = Find<ui::Label>("Label4");
    Label6 = Find<ui::Label>("Label6");
    DateTimePicker1 = Find<ui::TimePicker>("DateTimePicker1");
    Edit1 = Find<ui::Edit>("Edit1");
    DateTimePicker2 = Find<ui::TimePicker>("DateTimePicker2");
    Edit2 = Find<ui::Edit>("Edit2");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");

    ui::Bind(SpeedButton1->OnClick, this, &TForm6::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm6::SpeedButton2Click);
}

void TForm6::FormShow() {
    ShowBrightness();
}

// The result of the store is ignored, but a refused brightness still shows its message box before
// the window goes.
void TForm6::FormClose() {
    // Valid entries stay in the image for the next showing; the window closes in any case.
    StoreBrightness();
}

void TForm6::ShowBrightness() {
    // The controls are filled in this order, so a day start that does not convert leaves all four
    // as they were, while a bad night start comes after the day's two have changed.
    DateTimePicker1->SetTime(HourMinuteTime(registerImage.Value(kDayStart)));
    Edit1->SetText(platform::DecimalText(registerImage.Value(kBrightnessDay)));
    DateTimePicker2->SetTime(HourMinuteTime(registerImage.Value(kNightStart)));
    Edit2->SetText(platform::DecimalText(registerImage.Value(kBrightnessNight)));
}

// Works in steps, each brightness stored as soon as it passes and the times only after both have.
// With day 80 and night 150, the day slot becomes 80, while the night brightness and both start
// times keep their old values.
bool TForm6::StoreBrightness() {
    const auto day = dialogs::EditInteger(Edit1, kMinBrightness, kMaxBrightness,
                                          "Error: Brillo para dia", platform::MsgIcon::Error);
    if (!day) return false;
    // The range check has already ruled out negative numbers, so the cast to unsigned keeps the
    // value.
    registerImage.Slot(kBrightnessDay) = static_cast<std::uint32_t>(*day);
    const auto night = dialogs::EditInteger(Edit2, kMinBrightness, kMaxBrightness,
                                            "Error: Brillo para noche", platform::MsgIcon::Error);
    if (!night) return false;
    registerImage.Slot(kBrightnessNight) = static_cast<std::uint32_t>(*night);
    registerImage.Slot(kDayStart) = HourMinuteValue(DateTimePicker1->Time());
    registerImage.Slot(kNightStart) = HourMinuteValue(DateTimePicker2->Time());
    return true;
}

void TForm6::SpeedButton1Click() {
    // The port is opened before the entries are looked at: with no port, nothing is said.
    if (!OpenIfClosed()) return;
    // Has to come before the request is built, since the block write is given only a start and a
    // count, not the values. A refused entry ends the click here with nothing sent.
    if (!StoreBrightness()) return;
    const RegisterBlock& block = blocks::kBrightness;
    if (!SendAndWait(BuildBlockWrite(block.start, block.count), kBrightnessWaitMs)) return;
    // The answer must be the display's good function 16 reply, not just enough bytes.
    if (!WriteReplyArrived() || modbusLink().CheckReply(linkSettings.deviceAddress) != 16)
        CommunicationError();
    // Runs after a good answer and after a reported error alike, so that neither leaves its bytes
    // for the next exchange.
    DiscardReply();
}

// Only a stored reply refreshes the controls; after any other outcome they keep the operator's
// entries.
void TForm6::SpeedButton2Click() {
    const RegisterBlock& block = blocks::kBrightness;
    if (ReadExchange(block.start, block.count, block.type, kBrightnessWaitMs) ==
        ReadOutcome::Stored)
        ShowBrightness();
}
