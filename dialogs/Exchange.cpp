/*
 * Counts a read as answered whether its reply was stored or rejected.
 */
#include "dialogs/Exchange.h"

namespace dialogs {

bool FullReplyCame(ReadOutcome outcome) {
    return outcome == ReadOutcome::Stored || outcome == ReadOutcome::Rejected;
}

}  // namespace dialogs
