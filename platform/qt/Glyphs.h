// Small pictures for the flat buttons, drawn here in code. Each has two states: the normal
// picture and a pale grey one for a disabled button.
#pragma once

#include <QIcon>
#include <QImage>

namespace platform::qt {

inline constexpr int kGlyphSize = 16;

enum class Glyph {
    Connection,  // serial connector: link settings
    Display,     // LED digits: display lines
    Clock,       // date and time
    Brightness,  // sun
    Status,      // ticked list: status flags
    Devices,     // linked boxes: slave devices
    Read,        // arrow into the PC
    Send,        // arrow out to the display
    Close,       // cross
    Sync,        // circling arrows
    Calibrate,   // straight line through two points
    Info,        // "i"
    Previous,    // arrow to the left: the calendar's previous month
    Next,        // arrow to the right: the calendar's next month
};
inline constexpr Glyph kLastGlyph = Glyph::Next;

QImage GlyphImage(Glyph glyph, bool enabled);
// Both states in one icon (QIcon::Normal and QIcon::Disabled). Each state is drawn when a
// picture of it is first asked for, so the buttons of a window that is never shown cost no
// drawing.
QIcon GlyphIcon(Glyph glyph);

}  // namespace platform::qt
