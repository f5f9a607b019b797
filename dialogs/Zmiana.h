// The change of the display's own serial parameters: framing, speed and address are written to
// its serial block (device::blocks::kDeviceSerial) at the old settings, the PC follows to the
// new ones, and a read-back at the new address shows whether the display answers there. Shown
// modeless from Form2.
#pragma once

#include "platform/ui/Form.h"

class TForm3 : public ui::Form {
  public:
    TForm3();

    ui::Label* Label1;  // warning, three lines: Label1, Label2, Label6
    ui::Label* Label2;
    ui::Label* Label6;
    ui::Label* Label3;              // "Tipo"
    ui::Label* Label4;              // "Velocidad"
    ui::Label* Label5;              // "Dirección"
    ui::ComboBox* ComboBox1;        // framing
    ui::ComboBox* ComboBox2;        // speed
    ui::Edit* Edit1;                // the display's new address
    ui::SpeedButton* SpeedButton1;  // "Cambiar"
    ui::SpeedButton* SpeedButton2;  // "Cancelar"
    ui::Timer* Timer1;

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
