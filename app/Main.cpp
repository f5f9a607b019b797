/*
 * Lays out the menu window, connects its buttons and sets defaults for the rest of the program.
 * The constructor builds the controls from Design, looks them up by name, binds their handlers and
 * then calls FormCreate, which writes shared state: the register image, the link settings and the
 * process-wide formats. The click handlers go through the other windows' global pointers, so those
 * windows must exist before a click arrives.
 */
#include "app/Main.h"

#include "app/Informacje.h"
#include "device/Registers.h"
#include "dialogs/Czas.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Status.h"
#include "dialogs/Uart.h"
#include "dialogs/Urzadzenia.h"
#include "dialogs/Wspolczynniki.h"
#include "dialogs/Wyswietlanie.h"
#include "link/Modbus.h"
#include "platform/Convert.h"

TForm1* Form1 = nullptr;

namespace {

// The buttons stacked without gaps, all as wide as the widest and at least 26 pixels high; the
// window fits them. The blanks at the end of the captions pad them to about the same width.
ui::FormDesign Design() {
    using namespace ui::design;
    // The name is the key the constructor passes to Find, so a button renamed here must be renamed
    // there too.
    const auto entry = [](const char* name, const char* caption, ui::Glyph glyph) {
        return SpeedButton(name, caption, glyph).MinHeight(26);
    };
    return {
        .name = "Form1",
        .caption = "HT-52-7x",
        .frame = ui::Frame::MainWindow,
        .content =
            Column(
                {
                    entry("SpeedButton4", "Configurar Comunicaciones      ", ui::Glyph::Connection),
                    entry("SpeedButton1", "Configurar Visualización            ",
                          ui::Glyph::Display),
                    entry("SpeedButton2", "Configurar Fecha/Hora             ", ui::Glyph::Clock),
                    entry("SpeedButton3", "Brillo                                         ",
                          ui::Glyph::Brightness),
                    entry("SpeedButton5", "Mostrar estado                         ",
                          ui::Glyph::Status),
                    entry("SpeedButton6", "Anadir Dispositivos                  ",
                          ui::Glyph::Devices),
                })
                .Tight()
                .SameWidth(),
    };
}

}  // namespace

TForm1::TForm1() : Form(Design()) {
    SpeedButton4 = Find<ui::SpeedButton>("SpeedButton4");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");
    SpeedButton3 = Find<ui::SpeedButton>("SpeedButton3");
    SpeedButton5 = Find<ui::SpeedButton>("SpeedButton5");
    SpeedButton6 = Find<ui::SpeedButton>("SpeedButton6");

    // Binding dereferences the pointers, so it has to follow the lookups above.
    ui::Bind(SpeedButton4->OnClick, this, &TForm1::SpeedButton4Click);
    ui::Bind(SpeedButton1->OnClick, this, &TForm1::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm1::SpeedButton2Click);
    ui::Bind(SpeedButton3->OnClick, this, &TForm1::SpeedButton3Click);
    ui::Bind(SpeedButton5->OnClick, this, &TForm1::SpeedButton5Click);
    ui::Bind(SpeedButton6->OnClick, this, &TForm1::SpeedButton6Click);

    // This window is created first, so the defaults are set before the other windows' constructors
    // run.
    FormCreate();
}

void TForm1::FormCreate() {
    // Framing and speed are each held twice, as a register value and as a link setting. Both
    // copies get the same code, 1 and 2, and must be changed together to start in agreement.
    registerImage.Slot(device::kOwnAddressRegister) = 1;
    registerImage.Slot(device::kOwnFramingRegister) = 1;
    linkSettings.framing = 1;  // 8n2
    registerImage.Slot(device::kOwnSpeedRegister) = 2;
    linkSettings.baudIndex = 2;  // 9600 bit/s

    // Taken by reference, since changes to a copy would not reach the process-wide settings.
    platform::FormatSettings& format = platform::formatSettings();
    format.dateSeparator = '-';
    format.shortDateFormat = "yyyy/mm/dd";
    format.longDateFormat = "yyyy/mm/dd";
    format.decimalSeparator = '.';
}

// Form2 is still null while this window is constructed; the pointer is read only at the click.
void TForm1::SpeedButton4Click() {
    Form2->ShowModal();
}

// Button and window numbers do not run in step: button 4 opens Form2, while 1, 2, 3, 5 and 6 open
// Form4 to Form8.
void TForm1::SpeedButton1Click() {
    Form4->ShowModal();
}

void TForm1::SpeedButton2Click() {
    Form5->ShowModal();
}

void TForm1::SpeedButton3Click() {
    Form6->ShowModal();
}

void TForm1::SpeedButton5Click() {
    Form7->ShowModal();
}

void TForm1::SpeedButton6Click() {
    Form8->ShowModal();
}

void TForm1::SpeedButton7Click() {
    Form9->ShowModal();
}

void TForm1::SpeedButton8Click() {
    Form10->ShowModal();
}
