// GDI+ for the glyphs, the icon and the pictures of windows. Its headers use min and max
// unqualified, which the program's NOMINMAX takes away from windows.h.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <algorithm>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
