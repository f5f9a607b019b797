#include "device/WspolczynnikiEncoding.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/Convert.h"

namespace device {

float RoundToSingle(double x) {
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    // Halfway between the largest float and the next power of two: from here on the nearest
    // float is infinity (a tie goes to the even side, which is infinity too).
    constexpr double kOverflow = 0x1.ffffffp+127;
    const double magnitude = std::fabs(x);
    if (magnitude >= kOverflow) return std::copysign(std::numeric_limits<float>::infinity(), x);
    if (magnitude > FLT_MAX) return x > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(x);
}

float ExpectedValue(const Coefficients& line, float x) {
    return RoundToSingle(static_cast<double>(line.a) * x + line.b);
}

std::optional<Coefficients> LineThrough(float x1, float y1, float x2, float y2) {
    const double run = static_cast<double>(x2) - x1;
    if (run == 0) return std::nullopt;
    Coefficients line;
    line.a = RoundToSingle((static_cast<double>(y2) - y1) / run);
    line.b = RoundToSingle(y1 - static_cast<double>(line.a) * x1);
    if (!std::isfinite(line.a) || !std::isfinite(line.b)) return std::nullopt;
    return line;
}

bool ReadPoint(std::string_view text, float& value) {
    return platform::TryTextToSingle(text, value);
}

std::string PointText(float value) {
    return platform::FloatToTextFixed(value, 10, 2);
}

std::string FunctionText(const Coefficients& line) {
    return "y = " + platform::FormatDecimals(line.a, 2) + " * x + " +
           platform::FormatDecimals(line.b, 2);
}

}  // namespace device
