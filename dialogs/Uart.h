// The local link settings: the serial port, framing, speed and display address the PC uses.
// The window edits the link settings and nothing else; it sends nothing to the display. From
// here the operator goes on to change the display's own parameters (Form3).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <string>

#include "platform/Serial.h"
#include "platform/qt/Widgets.h"

class TForm2 : public platform::qt::Form {
  public:
    TForm2();

    QLabel* Label1;                           // "Puerto"
    QLabel* Label2;                           // "Tipo"
    QLabel* Label3;                           // "Velocidad"
    QLabel* Label4;                           // "Dirección"
    QComboBox* ComboBox1;                     // port
    QComboBox* ComboBox2;                     // framing
    QComboBox* ComboBox3;                     // speed
    QLineEdit* Edit1;                         // display address
    platform::qt::SpeedButton* SpeedButton3;  // "Enviar parámetros"
    platform::qt::SpeedButton* SpeedButton1;  // "Cerrar"

    void FormCreate();
    // Checks the address and takes the four values over into the link settings; an open port
    // is reopened on them at once.
    void ApplyLinkSettings();
    void SpeedButton1Click();
    void SpeedButton3Click();
    // Gives each port of the list its tooltip: the device it maps to and, when that cannot be
    // opened now, why.
    void ShowPortDevices();

  protected:
    void FormShow() override;

  private:
    void ComboBox1Change(int index);
};

extern TForm2* Form2;

// The tooltip of a port: the device it maps to, and on a second line why it cannot be opened
// now. A port this program itself holds open is no trouble: it is the one in use.
std::string PortTip(const platform::PortCheck& check);
