// The flat buttons' small pictures (ui::Glyph), drawn here in code. Each has two states: the normal
// picture and a pale grey one for a disabled button.
#pragma once

#include <QIcon>
#include <QImage>

#include "platform/ui/Design.h"

namespace platform::qt {

inline constexpr int kGlyphSize = 16;

using ui::Glyph;
// The last glyph that has a picture (Glyph::None has none).
inline constexpr Glyph kLastGlyph = Glyph::Next;

QImage GlyphImage(Glyph glyph, bool enabled);
// Both states in one icon (QIcon::Normal and QIcon::Disabled). Each state is drawn when a
// picture of it is first asked for, so the buttons of a window that is never shown cost no
// drawing.
QIcon GlyphIcon(Glyph glyph);

}  // namespace platform::qt
