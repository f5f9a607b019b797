// The style of the program's windows: the platform's own look, with two behaviours of the
// windows' class library where Qt's styles differ.
//  - A drop-down list drops down as a list under its box, as many rows high as the box allows
//    (dialogs set 8) and scrolling beyond them, never as a menu the height of the screen.
//  - The arrows of the month calendar are drawn by the program, not looked up in the icon
//    theme, which costs a hidden window several milliseconds at start-up under X11.
#pragma once

#include <QProxyStyle>

namespace platform::qt {

class WindowStyle : public QProxyStyle {
  public:
    // Wraps the style Qt would take for this application (the -style option included).
    WindowStyle() = default;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override;
};

// Makes WindowStyle the application's style; needs a QApplication and is done before the
// first window is created.
void InstallWindowStyle();

}  // namespace platform::qt
