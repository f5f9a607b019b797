// The main menu: the program's main window, six buttons that each open a dialog modally.
#pragma once

#include <QWidget>

#include "platform/qt/Widgets.h"

class TForm1 : public QWidget {
  public:
    TForm1();

    // Menu entries, top to bottom: 4, 1, 2, 3, 5, 6.
    platform::qt::SpeedButton* SpeedButton4;
    platform::qt::SpeedButton* SpeedButton1;
    platform::qt::SpeedButton* SpeedButton2;
    platform::qt::SpeedButton* SpeedButton3;
    platform::qt::SpeedButton* SpeedButton5;
    platform::qt::SpeedButton* SpeedButton6;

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

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool centred_ = false;
};

// The main window, created first at start-up.
extern TForm1* Form1;
