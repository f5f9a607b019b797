// The display lines window: for each of the display's four lines the number of digits, the
// number format, the register it shows and an alarm with two values. It reads the display's
// line and alarm value blocks (device::blocks::kDisplayLines, kAlarmValues) into its controls
// and writes them back.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/Form.h"

class TForm4 : public ui::Form {
  public:
    TForm4();

    ui::GroupBox* GroupBox1;  // "Linea I"
    ui::GroupBox* GroupBox2;  // "Linea II"
    ui::GroupBox* GroupBox3;  // "Linea III"
    ui::GroupBox* GroupBox4;  // "Linea IV"
    // Digits edits, format lists and register lists of lines I..IV.
    ui::Edit* Edit1;
    ui::Edit* Edit2;
    ui::Edit* Edit3;
    ui::Edit* Edit4;
    ui::ComboBox* ComboBox1;
    ui::ComboBox* ComboBox2;
    ui::ComboBox* ComboBox3;
    ui::ComboBox* ComboBox4;
    ui::ComboBox* ComboBox5;
    ui::ComboBox* ComboBox6;
    ui::ComboBox* ComboBox7;
    ui::ComboBox* ComboBox8;
    ui::CheckBox* CheckBox1;
    ui::CheckBox* CheckBox2;
    ui::CheckBox* CheckBox3;
    ui::CheckBox* CheckBox4;
    // Alarm values, left and right: line I Edit7/Edit8, II Edit5/Edit6, III Edit9/Edit10,
    // IV Edit11/Edit12.
    ui::Edit* Edit5;
    ui::Edit* Edit6;
    ui::Edit* Edit7;
    ui::Edit* Edit8;
    ui::Edit* Edit9;
    ui::Edit* Edit10;
    ui::Edit* Edit11;
    ui::Edit* Edit12;
    ui::SpeedButton* SpeedButton1;  // "Enviar configuración"
    ui::SpeedButton* SpeedButton2;  // "Leer configuración"
    ui::SpeedButton* SpeedButton3;  // "Cerrar"
    ui::Timer* Timer1;

    void FormCreate();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    void Timer1Timer();

    // Register image to controls.
    void ShowLines();
    // Controls to register image, line by line and field by field; false at the first field
    // it refuses (after its message), with the fields before it stored.
    bool StoreLines();
    // Both blocks from the display; false when a reply was too short.
    bool ReadLineBlocks();
    // Opens the port if needed, reads both blocks, tells of a short reply, closes the port.
    bool ReadLines();
    // Stores the lines, reopens the port and writes both blocks.
    void SendLines();

    bool TimedOut() const { return timedOut != 0; }

  protected:
    void FormShow() override;

  private:
    // The controls of one display line.
    struct Line {
        ui::Edit* digits;
        ui::ComboBox* format;
        ui::ComboBox* shownRegister;
        ui::CheckBox* alarm;
        ui::Edit* alarmValue1;
        ui::Edit* alarmValue2;
    };

    std::array<Line, 4> lines_{};
    std::uint8_t timedOut = 0;
};

extern TForm4* Form4;
