// The arithmetic of the two-point recalibration of the display's inputs: each input's line
// y = a*x + b, its coefficients held by the display as 32-bit floats, shown as two points
// with the indicated values 4 and 20.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace device {

struct Coefficients {
    float a = 0;
    float b = 0;
};

// The indicated values the window always shows.
inline constexpr float kIndicatedLow = 4;
inline constexpr float kIndicatedHigh = 20;

// x rounded to the nearest 32-bit float; beyond the largest float, to infinity as the
// arithmetic of the floats does (a plain conversion would be undefined there).
float RoundToSingle(double x);

// The value expected at indicated value x: a*x + b, rounded to a float.
float ExpectedValue(const Coefficients& line, float x);

// The line through (x1, y1) and (x2, y2): a rounded to a float first, b from that a. None
// when the two indicated values are equal, or when a coefficient would not be a finite float
// (the display would be sent infinity or not-a-number).
std::optional<Coefficients> LineThrough(float x1, float y1, float x2, float y2);

// A point field's text as a float; false when it is no number or lies beyond the floats.
bool ReadPoint(std::string_view text, float& value);

// A point field's text: fixed format, two decimals, ten significant digits.
std::string PointText(float value);
// "y = 6.25 * x + -25.00": the line as the window's function label shows it.
std::string FunctionText(const Coefficients& line);

}  // namespace device
