// The brightness window: the day's and the night's brightness and the times of day at which
// each begins, the display's brightness block (device::blocks::kBrightness).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include "platform/qt/Widgets.h"

class TForm6 : public platform::qt::Form {
  public:
    TForm6();

    QLabel* Label1;                           // "Inicio del dia"
    QLabel* Label3;                           // "Brillo para dia"
    QLabel* Label5;                           // "(valor máx.)"
    QLabel* Label2;                           // "Inicio de la noche"
    QLabel* Label4;                           // "Brillo para noche"
    QLabel* Label6;                           // "(valor min)"
    QTimeEdit* DateTimePicker1;               // day start
    QLineEdit* Edit1;                         // day brightness
    QTimeEdit* DateTimePicker2;               // night start
    QLineEdit* Edit2;                         // night brightness
    platform::qt::SpeedButton* SpeedButton1;  // "Enviar"
    platform::qt::SpeedButton* SpeedButton2;  // "Leer"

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
