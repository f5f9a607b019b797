// The device status view: the display's status flags (device::blocks::kStatus) as two groups
// of check boxes. "Leer" reads and shows them; the operator takes the mark off a set flag, and
// "Cerrar" writes the marks back, which clears those flags on the display, and closes.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <array>

#include "device/StatusEncoding.h"
#include "platform/qt/Widgets.h"

class TForm7 : public platform::qt::Form {
  public:
    TForm7();

    QGroupBox* GroupBox1;  // "Status": the display's own flags, CheckBox1..CheckBox8
    QGroupBox* GroupBox2;  // the slave devices' flags, CheckBox9..CheckBox19
    // CheckBox1..CheckBox19, one a flag, in the order of status::kFlags.
    std::array<QCheckBox*, device::status::kFlagCount> CheckBoxes;
    platform::qt::SpeedButton* SpeedButton2;  // "Leer"
    platform::qt::SpeedButton* SpeedButton1;  // "Cerrar"

    // The status registers' image slots -> check boxes: a set flag checked and enabled, a clear one
    // unchecked and disabled.
    void ShowStatus();
    // Check marks -> the status registers' slots; disabled boxes count like enabled ones.
    void StoreStatus();

    void SpeedButton2Click();  // read
    void SpeedButton1Click();  // write back and close

  protected:
    void FormShow() override;
};

extern TForm7* Form7;
