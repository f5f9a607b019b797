// Icons whose pictures are made when a picture is first asked for, not when the icon is made:
// the buttons of a window that is never shown cost no drawing, and an icon the platform never
// shows (the window icon on the offscreen platform) costs no decoding.
#pragma once

#include <QIcon>
#include <QImage>
#include <functional>
#include <vector>

namespace platform::qt {

// An icon of two states: draw(true) makes the normal picture, draw(false) the disabled one.
// Each is made once, on first use, and kept.
QIcon DrawnIcon(std::function<QImage(bool enabled)> draw);

// A PNG picture held in memory, read with Qt's own PNG reader alone: no image format plugin is
// probed or loaded for it. A null image when the bytes are no PNG.
QImage PngFromData(const std::vector<unsigned char>& png);

}  // namespace platform::qt
