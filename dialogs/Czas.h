// The date and time window: sets the display's clock from the calendar and the time picker,
// reads it back into them, or sends them at the next whole minute of the PC clock.
#pragma once

#include "platform/ui/Form.h"

class TForm5 : public ui::Form {
  public:
    TForm5();

    ui::MonthCalendar* MonthCalendar1;
    ui::TimePicker* DateTimePicker1;
    ui::SpeedButton* SpeedButton1;  // "Enviar"
    ui::SpeedButton* SpeedButton2;  // "Leer"
    ui::SpeedButton* SpeedButton3;  // "Sincronizar"
    // The synchronisation: armed by "Sincronizar" for the next whole minute, disarmed when it
    // fires; it runs on whether the window is shown or not.
    ui::Timer* Timer1;

    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Timer1Timer();

    // The calendar's date and the picker's hour and minute into the clock block's slots.
    void EncodeClock();
    // Writes the clock block on the port as it is.
    void WriteClock();

  protected:
    void FormShow() override;
};

extern TForm5* Form5;
