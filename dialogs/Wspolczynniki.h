// The recalibration of the display's two measuring inputs: each input's line y = a*x + b shown
// as two points (indicated value, expected value), new coefficients computed from the points
// entered and written to the display; "Read out" fetches them from the display first.
#pragma once

#include <array>

#include "platform/ui/Form.h"

class TForm9 : public ui::Form {
  public:
    TForm9();

    ui::Label* Label5;        // "Input I"
    ui::Label* Label10;       // "Input II"
    ui::GroupBox* GroupBox1;  // input I, "Point I"
    ui::GroupBox* GroupBox2;  // input I, "Point II"
    ui::GroupBox* GroupBox3;  // input II, "Point I"
    ui::GroupBox* GroupBox4;  // input II, "Point II"
    ui::Label* Label1;        // "Indicated value" and "Expected value" rows, in order of the edits
    ui::Label* Label2;
    ui::Label* Label3;
    ui::Label* Label4;
    ui::Label* Label6;
    ui::Label* Label7;
    ui::Label* Label8;
    ui::Label* Label9;
    ui::Edit* Edit1;  // input I: x and y of point I, x and y of point II
    ui::Edit* Edit2;
    ui::Edit* Edit3;
    ui::Edit* Edit4;
    ui::Edit* Edit5;  // input II, likewise
    ui::Edit* Edit6;
    ui::Edit* Edit7;
    ui::Edit* Edit8;
    ui::Label* Label11;             // function of input I
    ui::Label* Label12;             // function of input II
    ui::SpeedButton* SpeedButton1;  // "Read out"
    ui::SpeedButton* SpeedButton2;  // "Write"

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
        ui::Edit* x1;
        ui::Edit* y1;
        ui::Edit* x2;
        ui::Edit* y2;
        ui::Label* function;
        int aRegister;
        int bRegister;
    };
    std::array<Input, 2> Inputs() const;
};

extern TForm9* Form9;
