// What the windows' own exchanges share beyond the link's steps: a send whose wait runs with
// the window's timer.
#pragma once

#include <cstdint>
#include <functional>

#include "link/Modbus.h"
#include "platform/ui/Controls.h"

namespace dialogs {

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
