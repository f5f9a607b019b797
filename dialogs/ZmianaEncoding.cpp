/*
 * Turns a speed list index into its code, skipping 5 and 8: index 5 gives 6, index 7 gives 9.
 */
#include "dialogs/ZmianaEncoding.h"

int SpeedCode(int listIndex) {
    int code = listIndex;
    if (code > 4) ++code;
    if (code > 7) ++code;
    return code;
}
