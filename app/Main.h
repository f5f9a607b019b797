// The main menu: the program's main window, six buttons that each open a dialog modally.
#pragma once

#include "platform/ui/Form.h"

class TForm1 : public ui::Form {
  public:
    TForm1();

    // Menu entries, top to bottom: 4, 1, 2, 3, 5, 6.
    ui::SpeedButton* SpeedButton4;
    ui::SpeedButton* SpeedButton1;
    ui::SpeedButton* SpeedButton2;
    ui::SpeedButton* SpeedButton3;
    ui::SpeedButton* SpeedButton5;
    ui::SpeedButton* SpeedButton6;

    // Link defaults, register presets and the process-wide conversion settings.
    void FormCreate();

    void SpeedButton4Click();  // local link settings
    void SpeedButton1Click();  // display lines
    void SpeedButton2Click();  // date and time
    void SpeedButton3Click();  // brightness schedule
    void SpeedButton5Click();  // device status
    void SpeedButton6Click();  // slave devices
    // Bound to no control: the menu has no button for recalibration or the about window.
    void SpeedButton7Click();
    void SpeedButton8Click();
};

// The main window, created first at start-up.
extern TForm1* Form1;
