// The local link settings: the serial port, framing, speed and display address the PC uses.
// The window edits the link settings and nothing else; it sends nothing to the display. From
// here the operator goes on to change the display's own parameters (Form3).
#pragma once

#include <memory>
#include <string>

#include "platform/Serial.h"
#include "platform/ui/Form.h"

class TForm2 : public ui::Form {
  public:
    TForm2();
    ~TForm2() override;

    ui::Label* Label1;              // "Puerto"
    ui::Label* Label2;              // "Tipo"
    ui::Label* Label3;              // "Velocidad"
    ui::Label* Label4;              // "Dirección"
    ui::ComboBox* ComboBox1;        // port
    ui::ComboBox* ComboBox2;        // framing
    ui::ComboBox* ComboBox3;        // speed
    ui::Edit* Edit1;                // display address
    ui::SpeedButton* SpeedButton3;  // "Enviar parámetros"
    ui::SpeedButton* SpeedButton1;  // "Cerrar"

    void FormCreate();
    // Checks the address and takes the four values over into the link settings; an open port
    // is reopened on them at once.
    void ApplyLinkSettings();
    void SpeedButton1Click();
    void SpeedButton3Click();
    // Gives each port of the list its tooltip: the device it maps to and, when that cannot be
    // opened now, why. The checks run beside the window (a gateway may take seconds to
    // answer): each tooltip says the port is being checked until its answer has come.
    void ShowPortDevices();
    // Waits until the checks ShowPortDevices started last have all answered (at most a
    // gateway's connect bound and a little more), and shows their answers.
    void WaitForPortChecks();
    // The closed list tells the same as the chosen item does in the open one.
    void ComboBox1Change(int index);

  protected:
    void FormShow() override;

  private:
    struct PortChecks;
    // Gives every port whose answer has come its tooltip.
    void ShowPortChecks(PortChecks& checks);

    std::shared_ptr<PortChecks> checks_;
};

extern TForm2* Form2;

// The tooltip of a port: the device it maps to, and on a second line why it cannot be opened
// now. A port this program itself holds open is no trouble: it is the one in use.
std::string PortTip(const platform::PortCheck& check);
