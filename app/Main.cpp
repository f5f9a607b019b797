#include "app/Main.h"

#include <QVBoxLayout>
#include <algorithm>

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
#include "platform/qt/Guard.h"

using platform::qt::Bind;
using platform::qt::Glyph;
using platform::qt::SpeedButton;

TForm1* Form1 = nullptr;

TForm1::TForm1()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName("Form1");
    setWindowTitle("HT-52-7x");

    // The blanks at the end of the captions pad them to about the same width.
    SpeedButton4 =
        new SpeedButton("SpeedButton4", "Configurar Comunicaciones      ", Glyph::Connection, this);
    SpeedButton1 = new SpeedButton("SpeedButton1", "Configurar Visualización            ",
                                   Glyph::Display, this);
    SpeedButton2 =
        new SpeedButton("SpeedButton2", "Configurar Fecha/Hora             ", Glyph::Clock, this);
    SpeedButton3 = new SpeedButton(
        "SpeedButton3", "Brillo                                         ", Glyph::Brightness, this);
    SpeedButton5 = new SpeedButton("SpeedButton5", "Mostrar estado                         ",
                                   Glyph::Status, this);
    SpeedButton6 = new SpeedButton("SpeedButton6", "Anadir Dispositivos                  ",
                                   Glyph::Devices, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // the window fits its buttons
    SpeedButton* const menu[] = {SpeedButton4, SpeedButton1, SpeedButton2,
                                 SpeedButton3, SpeedButton5, SpeedButton6};
    int width = 0;
    for (const SpeedButton* button : menu) width = std::max(width, button->sizeHint().width());
    for (SpeedButton* button : menu) {
        button->setFixedSize(width, std::max(button->sizeHint().height(), 26));
        layout->addWidget(button);
    }

    Bind(SpeedButton4, &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    Bind(SpeedButton3, &QToolButton::clicked, this, &TForm1::SpeedButton3Click);
    Bind(SpeedButton5, &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    Bind(SpeedButton6, &QToolButton::clicked, this, &TForm1::SpeedButton6Click);

    FormCreate();
}

void TForm1::FormCreate() {
    registerImage.Slot(device::kOwnAddressRegister) = 1;
    registerImage.Slot(device::kOwnFramingRegister) = 1;
    linkSettings.framing = 1;  // 8n2
    registerImage.Slot(device::kOwnSpeedRegister) = 2;
    linkSettings.baudIndex = 2;  // 9600 bit/s

    platform::FormatSettings& format = platform::formatSettings();
    format.dateSeparator = '-';
    format.shortDateFormat = "yyyy/mm/dd";
    format.longDateFormat = "yyyy/mm/dd";
    format.decimalSeparator = '.';
}

void TForm1::SpeedButton4Click() {
    Form2->ShowModal();
}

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

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!centred_) {
        centred_ = true;
        platform::qt::CentreOnScreen(this);
    }
}
