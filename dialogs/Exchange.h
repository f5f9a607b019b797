// What the windows' own exchanges share beyond the link's steps: how a read's outcome decides
// whether the controls are filled again, and a send whose wait runs with the window's timer.
#pragma once

#include <cstdint>
#include <functional>

#include "link/Modbus.h"
#include "platform/ui/Controls.h"

namespace dialogs {

// Whether a read ended with a reply of full length, stored or rejected by its check: the
// window then fills its controls from the image (unchanged after a rejected reply).
bool FullReplyCame(ReadOutcome outcome);

// Sends the request of that length in txBuffer and waits waitMs with `timer` running around
// the wait. The wait blocks the thread, so the timer's tick cannot come meanwhile: `failed` is
// cleared before the wait and set when what arrived does not count as the answer (`arrived`).
// True when it counts.
template <typename Flag>
bool SendAndAwait(ui::Timer* timer, Flag& failed, int length, std::uint32_t waitMs,
                  const std::function<bool()>& arrived) {
    timer->Start();
    failed = Flag{};
    SendAndWait(length, waitMs);
    if (!arrived()) failed = Flag{1};
    timer->Stop();
    return !failed;
}

}  // namespace dialogs
