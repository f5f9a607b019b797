// The flat buttons' small pictures (ui::Glyph), drawn here in code with GDI+, in two states: the
// normal picture and a pale grey one for a disabled button. Each is drawn once, when first asked
// for.
#pragma once

#include "platform/ui/Design.h"
#include "platform/win32/Gdiplus.h"

namespace platform::win32 {

inline constexpr int kGlyphSize = 16;

// The picture of glyph (kGlyphSize square, transparent around it); nullptr for Glyph::None.
Gdiplus::Bitmap* GlyphPicture(ui::Glyph glyph, bool enabled);

}  // namespace platform::win32
