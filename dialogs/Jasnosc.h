// The brightness window: the day's and the night's brightness and the times of day at which
// each begins, the display's brightness block (device::blocks::kBrightness).
#pragma once

#include "platform/ui/Form.h"

class TForm6 : public ui::Form {
  public:
    TForm6();

    ui::Label* Label1;                // "Inicio del dia"
    ui::Label* Label3;                // "Brillo para dia"
    ui::Label* Label5;                // "(valor máx.)"
    ui::Label* Label2;                // "Inicio de la noche"
    ui::Label* Label4;                // "Brillo para noche"
    ui::Label* Label6;                // "(valor min)"
    ui::TimePicker* DateTimePicker1;  // day start
    ui::Edit* Edit1;                  // day brightness
    ui::TimePicker* DateTimePicker2;  // night start
    ui::Edit* Edit2;                  // night brightness
    ui::SpeedButton* SpeedButton1;    // "Enviar"
    ui::SpeedButton* SpeedButton2;    // "Leer"

    void SpeedButton1Click();
    void SpeedButton2Click();

    // The brightness block's image slots to the controls; a slot that holds no time of day ends it
    // with a conversion error at that picker.
    void ShowBrightness();
    // The controls to the brightness block's slots; false, after its message, for a brightness that
    // is no integer in 0..100 (a day brightness taken before a refused night one stays stored).
    bool StoreBrightness();

  protected:
    void FormShow() override;
    void FormClose() override;
};

extern TForm6* Form6;
