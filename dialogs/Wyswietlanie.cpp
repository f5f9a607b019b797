/*
 * Builds the window for the four display lines and moves their settings between the controls, the
 * register image and the display. A read stores each reply in the image and then copies the image
 * to the controls; a send goes the other way, from controls to image and then out as block writes.
 * The loops work on lines_, which the constructor fills from the name table, so the constructor
 * must finish that before anything else runs. Each exchange hands Timer1 and timedOut to the
 * shared wait helper, and the timer's tick sets that flag.
 */
#include "dialogs/Wyswietlanie.h"

#include <string>
#include <vector>

#include "device/WyswietlanieEncoding.h"
#include "dialogs/Common.h"
#include "dialogs/Exchange.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"

using namespace device;

TForm4* Form4 = nullptr;

namespace {

constexpr std::uint32_t kLineWaitMs = 500;
// The timer's own period, set in the form design; the wait for a reply is passed separately to
// each exchange.
constexpr int kTimer1IntervalMs = 500;
// The "<=>" between the alarm values stands out in a larger font.
constexpr int kBetweenFontPixels = 16;

// The designer names of one line's controls and labels.
struct LineNames {
    const char* group;
    const char* title;
    const char* digits;
    const char* format;
    const char* shownRegister;
    const char* alarm;
    const char* alarmValue1;
    const char* alarmValue2;
    const char* labels[4];  // digits, format, register, "<=>"
};

constexpr LineNames kLineNames[kDisplayLineCount] = {
    {"GroupBox1",
     "Linea I",
     "Edit1",
     "ComboBox1",
     "ComboBox2",
     "CheckBox1",
     "Edit7",
     "Edit8",
     {"Label1", "Label2", "Label3", "Label13"}},
    {"GroupBox2",
     "Linea II",
     "Edit2",
     "ComboBox3",
     "ComboBox4",
     "CheckBox2",
     "Edit5",
     "Edit6",
     {"Label4", "Label5", "Label6", "Label14"}},
    {"GroupBox3",
     "Linea III",
     "Edit3",
     "ComboBox5",
     "ComboBox6",
     "CheckBox3",
     "Edit9",
     "Edit10",
     {"Label7", "Label8", "Label9", "Label15"}},
    {"GroupBox4",
     "Linea IV",
     "Edit4",
     "ComboBox7",
     "ComboBox8",
     "CheckBox4",
     "Edit11",
     "Edit12",
     {"Label10", "Label11", "Label12", "Label16"}},
};

// Titled "Error" but with the information icon, the same icon StoreLines passes for a refused
// digit count.
void InfoBox(const char* text) {
    platform::MessageBox(text, "Error", platform::MsgIcon::Information);
}

// Each line in a group: digits, format and register under their labels, the alarm's tick, and
// its two values either side of "<=>"; lines I and II down the left, III and IV down the right;
// the three buttons in a row under them. The window's font is the small one.
ui::FormDesign Design() {
    using namespace ui::design;
    std::vector<ui::Cell> lines;
    std::vector<std::string> tabOrder;
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const LineNames& names = kLineNames[n];
        const char* captions[] = {"Numero de digitos", "Formato", "Registro visualizado"};
        // Built as an array so that the loop below can pair each control with its caption by row;
        // each is moved out once.
        ui::Node controls[] = {Edit(names.digits), DropDown(names.format),
                               DropDown(names.shownRegister)};
        std::vector<ui::Cell> fields;
        for (int row = 0; row < 3; ++row) {
            fields.push_back(At(row, 0, Label(names.labels[row], captions[row])));
            fields.push_back(At(row, 1, std::move(controls[row])));
        }
        fields.push_back(At(3, 0, CheckBox(names.alarm, "Activar alarma"), 1, 2));
        ui::Node values =
            Row({Edit(names.alarmValue1),
                 Label(names.labels[3], "<=>").WithFont(dialogs::WindowFont(kBetweenFontPixels)),
                 Edit(names.alarmValue2)});
        // I top left, II bottom left, III top right, IV bottom right.
        lines.push_back(At(n % 2, n / 2,
                           GroupBox(names.group, names.title,
                                    Column({Grid(std::move(fields)), std::move(values)}))));
        // Tabbing finishes one line's six controls before it enters the next line's.
        for (const char* name : {names.digits, names.format, names.shownRegister, names.alarm,
                                 names.alarmValue1, names.alarmValue2})
            tabOrder.push_back(name);
    }
    return {
        .name = "Form4",
        .caption = "Configurar Visualización",
        .font = dialogs::WindowFont(dialogs::kSmallFontPixels),
        .content = Column({
            Grid(std::move(lines)),
            Row({SpeedButton("SpeedButton1", "Enviar configuración", ui::Glyph::Send),
                 SpeedButton("SpeedButton2", "Leer configuración", ui::Glyph::Read),
                 SpeedButton("SpeedButton3", "Cerrar", ui::Glyph::Close)}),
        }),
        .tabOrder = std::move(tabOrder),
        .timers = {{"Timer1", kTimer1IntervalMs}},
    };
}

}  // namespace

// Entry n of each array must name the same controls as row n of kLineNames. For n = 1 that is
// Edit2, ComboBox3, ComboBox4, CheckBox2, Edit5 and Edit6. A mismatch would leave a public member
// pointing at another line's control.
TForm4::TForm4() : Form(Design()) {
    ui::GroupBox** groups[] = {&GroupBox1, &GroupBox2, &GroupBox3, &GroupBox4};
    ui::Edit** digits[] = {&Edit1, &Edit2, &Edit3, &Edit4};
    ui::ComboBox** formats[] = {&ComboBox1, &ComboBox3, &ComboBox5, &ComboBox7};
    ui::ComboBox** registers[] = {&ComboBox2, &ComboBox4, &ComboBox6, &ComboBox8};
    ui::CheckBox** alarms[] = {&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4};
    ui::Edit** values1[] = {&Edit7, &Edit5, &Edit9, &Edit11};
    ui::Edit** values2[] = {&Edit8, &Edit6, &Edit10, &Edit12};
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const LineNames& names = kLineNames[n];
        Line& line = lines_[static_cast<std::size_t>(n)];
        *groups[n] = Find<ui::GroupBox>(names.group);
        // The chained assignment gives the named member and the line's entry the same control, so
        // either can be used.
        line.digits = *digits[n] = Find<ui::Edit>(names.digits);
        line.format = *formats[n] = Find<ui::ComboBox>(names.format);
        line.shownRegister = *registers[n] = Find<ui::ComboBox>(names.shownRegister);
        line.alarm = *alarms[n] = Find<ui::CheckBox>(names.alarm);
        line.alarmValue1 = *values1[n] = Find<ui::Edit>(names.alarmValue1);
        line.alarmValue2 = *values2[n] = Find<ui::Edit>(names.alarmValue2);
    }
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");
    SpeedButton3 = Find<ui::SpeedButton>("SpeedButton3");
    Timer1 = Find<ui::Timer>("Timer1");

    ui::Bind(SpeedButton1->OnClick, this, &TForm4::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm4::SpeedButton2Click);
    ui::Bind(SpeedButton3->OnClick, this, &TForm4::SpeedButton3Click);
    ui::Bind(Timer1->OnTimer, this, &TForm4::Timer1Timer);

    // Comes last because it fills the lists through lines_, whose pointers are null until the loop
    // above has run.
    FormCreate();
}

void TForm4::FormCreate() {
    std::vector<std::string> registerTexts;
    // A choice is stored by its position in the list, not by its text, so the registers must be
    // added in ascending order without gaps.
    for (int r = kShownRegisterFirst; r < kShownRegisterFirst + kShownRegisterCount; ++r)
        registerTexts.push_back(platform::DecimalText(r));
    for (const Line& line : lines_) {
        line.format->AddItems(dialogs::Texts(kLineFormats));
        line.shownRegister->AddItems(registerTexts);
    }
}

// Shows the image as it stands, without asking the display; edits left unsent from an earlier
// showing are replaced.
void TForm4::FormShow() {
    ShowLines();
}

void TForm4::ShowLines() {
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const Line& line = lines_[static_cast<std::size_t>(n)];
        const LineRegisters r = LineRegistersOf(n);
        line.digits->SetText(platform::DecimalText(registerImage.Value(r.digits)));
        dialogs::SelectItem(line.format, registerImage.Value(r.format));
        dialogs::SelectItem(line.shownRegister, registerImage.Value(r.shownRegister));
        // An alarm register of 0 clears the tick: left ticked, the next send would switch on
        // an alarm the display does not have.
        line.alarm->SetChecked(registerImage.Value(r.alarmOn) != 0);
        // The register holds the alarm value as a bit pattern; AlarmValueText makes it readable
        // and TryAlarmValue turns text back into a pattern in StoreLines.
        line.alarmValue1->SetText(AlarmValueText(registerImage.Value(r.alarmValue1)));
        line.alarmValue2->SetText(AlarmValueText(registerImage.Value(r.alarmValue2)));
    }
}

bool TForm4::StoreLines() {
    for (int n = 0; n < kDisplayLineCount; ++n) {
        const Line& line = lines_[static_cast<std::size_t>(n)];
        const LineRegisters r = LineRegistersOf(n);
        // The lower limit depends on the line, the upper one is common to all four.
        const std::optional<std::int32_t> digits =
            dialogs::EditInteger(line.digits, MinLineDigits(n), kMaxLineDigits,
                                 "Error en el número de digitos", platform::MsgIcon::Information);
        if (!digits) return false;
        registerImage.Slot(r.digits) = static_cast<std::uint32_t>(*digits);
        registerImage.Slot(r.format) = ListRegisterValue(line.format->ItemIndex());
        registerImage.Slot(r.shownRegister) = ListRegisterValue(line.shownRegister->ItemIndex());
        // Normalises the flag: a register read as 2 shows as ticked and is stored back as 1.
        registerImage.Slot(r.alarmOn) = line.alarm->Checked() ? 1 : 0;
        for (auto [edit, reg] : {std::pair{line.alarmValue1, r.alarmValue1},
                                 std::pair{line.alarmValue2, r.alarmValue2}}) {
            std::uint32_t pattern = 0;
            // The slot is written only after the text has converted, so a refused value leaves the
            // old pattern in place.
            if (!TryAlarmValue(edit->Text(), pattern)) {
                InfoBox("Error en el alarma valor");
                return false;
            }
            registerImage.Slot(reg) = pattern;
        }
    }
    return true;
}

// Each reply is stored before the next request goes out. If the second block fails, the image
// keeps the first block's new values beside the old alarm values.
bool TForm4::ReadLineBlocks() {
    for (const RegisterBlock& block : {blocks::kDisplayLines, blocks::kAlarmValues}) {
        const bool arrived = dialogs::SendAndAwait(
            Timer1, timedOut, BuildBlockRead(block.start, block.count), kLineWaitMs,
            [&] { return ReadReplyArrived(block.count, block.type); });
        // A reply that fails its check ends the read as a short one does.
        if (!arrived || !StoreReadReply(block.start, block.count, block.type)) return false;
    }
    return true;
}

// Once the port is open, both outcomes close it, even if it was already open on entry. The
// controls are refreshed only after both blocks have arrived.
bool TForm4::ReadLines() {
    if (!OpenIfClosed()) return false;
    ModbusLink& link = modbusLink();
    if (!ReadLineBlocks()) {
        CommunicationError();
        link.ClosePort();
        return false;
    }
    ShowLines();
    link.ClosePort();
    return true;
}

void TForm4::SendLines() {
    // Checked before the port is touched, so a refused field sends nothing.
    if (!StoreLines()) return;
    // Reopened even when open: the port is set up anew from the link settings.
    if (modbusLink().OpenPort(linkSettings.port, linkSettings.framing, linkSettings.baudIndex) < 0)
        return;
    for (const RegisterBlock& block : {blocks::kDisplayLines, blocks::kAlarmValues}) {
        if (!dialogs::SendAndAwait(Timer1, timedOut, BuildBlockWrite(block.start, block.count),
                                   kLineWaitMs, WriteReplyArrived)) {
            // The alarm values are not sent after the lines went unanswered.
            timedOut = 0;
            CommunicationError();
            return;
        }
        // The wait only established that the acknowledgement came; it is dropped here so that it
        // cannot count for the next block's write.
        DiscardReply();
    }
}

void TForm4::SpeedButton1Click() {
    SendLines();
}

void TForm4::SpeedButton2Click() {
    ReadLines();
    // Runs whatever ReadLines returned: after a failed read the controls go back to the image, and
    // edits not yet stored are lost.
    ShowLines();
}

void TForm4::SpeedButton3Click() {
    Close();
}

// Stopping the timer makes it fire once per start; the flag is the one handed to SendAndAwait and
// reported by TimedOut.
void TForm4::Timer1Timer() {
    Timer1->Stop();
    timedOut = 1;
}
