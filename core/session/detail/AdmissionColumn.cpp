/*
 * Turns a session's situation into one column number: the state picks a group, then the placement
 * flag and a running master pick within it, so a placed Measured session gives 3, or 5 while
 * mastering.
 */
#include "core/session/detail/AdmissionColumn.h"

#include "core/numbers/StorageOverflow.h"
#include "core/session/records/SessionState.h"

namespace korvane::session::detail {

std::uint8_t admissionColumn(std::uint8_t state, std::uint8_t haltedFrom, std::uint8_t mastering,
                             bool placedAndPlanned)
{
    const bool busy = mastering == 1;
    switch (static_cast<SessionState>(state)) {
    case SessionState::Empty:
        return 0;
    case SessionState::Loaded:
        return 1;
    case SessionState::FirstStageMeasured:
        if (placedAndPlanned)
            return busy ? 4 : 2;
        return busy ? 11 : 9;
    case SessionState::Measured:
        if (placedAndPlanned)
            return busy ? 5 : 3;
        return busy ? 12 : 10;
    case SessionState::Halted:
        if (busy)
            return placedAndPlanned ? 8 : 14;
        // Tested after mastering, so column 6 is an idle session halted from neither measured
        // state, whatever the placement flag says.
        if (haltedFrom != codeOf(SessionState::FirstStageMeasured) && haltedFrom != codeOf(SessionState::Measured))
            return 6;
        return placedAndPlanned ? 7 : 13;
    default:
        storageOverflow();
    }
}

} // namespace korvane::session::detail
