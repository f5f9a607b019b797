// The display's own serial parameters as registers 4000..4002 hold them.
#pragma once

namespace device {

// The display's speed code for an entry of the PC's speed list (0..7): the code is the
// entry's place in the display's list of ten speeds, which has 28800 (code 5) and 76800
// (code 8) besides the PC's eight. 0..4 stay, 5 -> 6, 6 -> 7, 7 -> 9.
int SpeedCode(int listIndex);

}  // namespace device
