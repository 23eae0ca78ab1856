#include "core/session/detail/AdmissionColumn.h"

#include "core/numbers/StorageOverflow.h"

namespace korvane::session::detail {

std::uint8_t admissionColumn(std::uint8_t state, std::uint8_t haltedFrom, std::uint8_t mastering,
                             bool placedAndPlanned)
{
    const bool busy = mastering == 1;
    switch (state) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        if (placedAndPlanned)
            return busy ? 4 : 2;
        return busy ? 11 : 9;
    case 3:
        if (placedAndPlanned)
            return busy ? 5 : 3;
        return busy ? 12 : 10;
    case 4:
        if (busy)
            return placedAndPlanned ? 8 : 14;
        if (haltedFrom != 2 && haltedFrom != 3)
            return 6;
        return placedAndPlanned ? 7 : 13;
    default:
        storageOverflow();
    }
}

} // namespace korvane::session::detail
