// The Qt bodies of the platform's plain functions: the operator's message box and the wait
// cursor shown while the window is blocked in a sleep.
#pragma once

#include <cstdint>

#include "platform/Clock.h"
#include "platform/Dialogs.h"

namespace platform::qt {

// A modal QMessageBox with no owner window: the caption (an empty one a blank title), the
// text, the icon and OK or OK + Cancel; closing it by its frame counts as Cancel when there is
// one, else OK.
MsgResult ShowQtMessageBox(const MessageBoxCall& call);

// Shows the wait cursor over every window while a sleep of the link blocks the thread.
class WaitCursor : public SleepObserver {
  public:
    void SleepBegins(std::uint32_t ms) override;
    void SleepEnds() override;
};

// Puts in the Qt message box and the wait cursor; needs a QApplication. Remove undoes it.
void InstallQtPlatform();
void RemoveQtPlatform();

}  // namespace platform::qt
