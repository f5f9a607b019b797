// Icons whose pictures are made when a picture is first asked for, not when the icon is made:
// the buttons of a window that is never shown cost no drawing, and an icon the platform never
// shows (the window icon on the offscreen platform) costs no decoding.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <functional>

namespace platform::qt {

// An icon of two states: draw(true) makes the normal picture, draw(false) the disabled one.
// Each is made once, on first use, and kept.
QIcon DrawnIcon(std::function<QImage(bool enabled)> draw);

// A PNG picture (a file or a resource) as an icon, read when first asked for. Only Qt's own
// PNG reader is used: no image format plugin is probed or loaded for it.
QIcon PngIcon(const QString& path);
// The PNG reading behind PngIcon; a null image when the file cannot be read.
QImage ReadPng(const QString& path);

}  // namespace platform::qt
