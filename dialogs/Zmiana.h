// The change of the display's own serial parameters: framing, speed and address are written to
// its serial block (device::blocks::kDeviceSerial) at the old settings, the PC follows to the
// new ones, and a read-back at the new address shows whether the display answers there. Shown
// modeless from Form2.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "platform/qt/Widgets.h"

class TForm3 : public platform::qt::Form {
  public:
    TForm3();

    QLabel* Label1;  // warning, three lines: Label1, Label2, Label6
    QLabel* Label2;
    QLabel* Label6;
    QLabel* Label3;                           // "Tipo"
    QLabel* Label4;                           // "Velocidad"
    QLabel* Label5;                           // "Dirección"
    QComboBox* ComboBox1;                     // framing
    QComboBox* ComboBox2;                     // speed
    QLineEdit* Edit1;                         // the display's new address
    platform::qt::SpeedButton* SpeedButton1;  // "Cambiar"
    platform::qt::SpeedButton* SpeedButton2;  // "Cancelar"
    QTimer* Timer1;

    void FormCreate();
    // Puts framing, speed code and address into the image slots of the display's own framing,
    // speed and address registers; false (after its message) when the address is refused.
    bool PrepareDeviceSettings();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void Timer1Timer();

    bool ReadBackFailed() const { return readBackFailed; }

  protected:
    void FormShow() override;

  private:
    bool readBackFailed = false;
};

extern TForm3* Form3;
