// The device status view: the display's status flags (device::blocks::kStatus) as two groups
// of check boxes. "Leer" reads and shows them; the operator takes the mark off a set flag, and
// "Cerrar" writes the marks back, which clears those flags on the display, and closes.
#pragma once

#include <array>

#include "device/StatusEncoding.h"
#include "platform/ui/Form.h"

class TForm7 : public ui::Form {
  public:
    TForm7();

    ui::GroupBox* GroupBox1;  // "Status": the display's own flags, CheckBox1..CheckBox8
    ui::GroupBox* GroupBox2;  // the slave devices' flags, CheckBox9..CheckBox19
    // CheckBox1..CheckBox19, one a flag, in the order of status::kFlags.
    std::array<ui::CheckBox*, device::status::kFlagCount> CheckBoxes;
    ui::SpeedButton* SpeedButton2;  // "Leer"
    ui::SpeedButton* SpeedButton1;  // "Cerrar"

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
