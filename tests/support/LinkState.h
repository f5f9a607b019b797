// The process-wide link as a fresh start leaves it.
#pragma once

#include "link/Modbus.h"

namespace testsupport {

// Port closed, link settings and register image at their start values.
inline void ResetLinkState() {
    modbusLink().ClosePort();
    linkSettings = LinkSettings{};
    registerImage = RegisterImage{};
}

}  // namespace testsupport
