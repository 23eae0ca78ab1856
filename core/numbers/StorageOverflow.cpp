/*
 * Ends the process through std::abort, without running destructors or exit handlers.
 */
#include "core/numbers/StorageOverflow.h"

#include <cstdlib>

namespace korvane::session::detail {

void storageOverflow()
{
    std::abort();
}

} // namespace korvane::session::detail
