// The display lines window: for each of the display's four lines the number of digits, the
// number format, the register it shows and an alarm with two values. It reads the display's
// line and alarm value blocks (device::blocks::kDisplayLines, kAlarmValues) into its controls
// and writes them back.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <array>
#include <cstdint>

#include "platform/qt/Widgets.h"

class TForm4 : public platform::qt::Form {
  public:
    TForm4();

    QGroupBox* GroupBox1;  // "Linea I"
    QGroupBox* GroupBox2;  // "Linea II"
    QGroupBox* GroupBox3;  // "Linea III"
    QGroupBox* GroupBox4;  // "Linea IV"
    // Digits edits, format lists and register lists of lines I..IV.
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QComboBox* ComboBox3;
    QComboBox* ComboBox4;
    QComboBox* ComboBox5;
    QComboBox* ComboBox6;
    QComboBox* ComboBox7;
    QComboBox* ComboBox8;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    // Alarm values, left and right: line I Edit7/Edit8, II Edit5/Edit6, III Edit9/Edit10,
    // IV Edit11/Edit12.
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QLineEdit* Edit9;
    QLineEdit* Edit10;
    QLineEdit* Edit11;
    QLineEdit* Edit12;
    platform::qt::SpeedButton* SpeedButton1;  // "Enviar configuración"
    platform::qt::SpeedButton* SpeedButton2;  // "Leer configuración"
    platform::qt::SpeedButton* SpeedButton3;  // "Cerrar"
    QTimer* Timer1;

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
        QLineEdit* digits;
        QComboBox* format;
        QComboBox* shownRegister;
        QCheckBox* alarm;
        QLineEdit* alarmValue1;
        QLineEdit* alarmValue2;
    };

    std::array<Line, 4> lines_{};
    std::uint8_t timedOut = 0;
};

extern TForm4* Form4;
