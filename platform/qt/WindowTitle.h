// A window whose caption is empty shows a blank title.
//
// Qt on X11 puts the application's name in the title of a window whose title is empty, so for
// such a window the window system's title properties (_NET_WM_NAME and WM_NAME) are written
// blank by the program itself, after Qt has written them and before the window appears.
#pragma once

class QWidget;

namespace platform::qt {

// Keeps the title of window (a top-level widget) blank on X11 whenever its title is empty:
// from every show on and after every change of its title. Elsewhere it does nothing.
void KeepBlankTitle(QWidget* window);

}  // namespace platform::qt
