/*
 * Maps PC list indexes to display speed codes, skipping 5 and 8.
 */
#include "device/ZmianaEncoding.h"

namespace device {

int SpeedCode(int listIndex) {
    int code = listIndex;
    if (code > 4) ++code;
    // Tests the code already raised above: index 7 became 8, now 9.
    if (code > 7) ++code;
    return code;
}

}  // namespace device
