/*
 * Ends the process at once through `std::abort`, without unwinding or returning.
 */
#include "core/session/detail/StorageOverflow.h"

#include <cstdlib>

namespace korvane::session::detail {

void storageOverflow()
{
    std::abort();
}

} // namespace korvane::session::detail
