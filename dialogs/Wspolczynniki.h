// The recalibration of the display's two measuring inputs: each input's line y = a*x + b shown
// as two points (indicated value, expected value), new coefficients computed from the points
// entered and written to the display; "Read out" fetches them from the display first.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <array>

#include "platform/qt/Widgets.h"

class TForm9 : public platform::qt::Form {
  public:
    TForm9();

    QLabel* Label5;        // "Input I"
    QLabel* Label10;       // "Input II"
    QGroupBox* GroupBox1;  // input I, "Point I"
    QGroupBox* GroupBox2;  // input I, "Point II"
    QGroupBox* GroupBox3;  // input II, "Point I"
    QGroupBox* GroupBox4;  // input II, "Point II"
    QLabel* Label1;        // "Indicated value" and "Expected value" rows, in order of the edits
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLineEdit* Edit1;  // input I: x and y of point I, x and y of point II
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QLineEdit* Edit5;  // input II, likewise
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
    QLabel* Label11;                          // function of input I
    QLabel* Label12;                          // function of input II
    platform::qt::SpeedButton* SpeedButton1;  // "Read out"
    platform::qt::SpeedButton* SpeedButton2;  // "Write"

    // Fills the points and function labels from the coefficients in the register image.
    void ShowCoefficients();
    // Computes both inputs' coefficients from the points into the register image; false (after
    // its message) when a point is no number.
    bool ComputeCoefficients();
    void WriteCoefficients();
    void SpeedButton1Click();
    void SpeedButton2Click();

  protected:
    void FormShow() override;

  private:
    // One input's controls and registers.
    struct Input {
        QLineEdit* x1;
        QLineEdit* y1;
        QLineEdit* x2;
        QLineEdit* y2;
        QLabel* function;
        int aRegister;
        int bRegister;
    };
    std::array<Input, 2> Inputs() const;
};

extern TForm9* Form9;
