#include "core/session/Session.h"

#include <algorithm>

// The master job's members of the session.

namespace korvane::session {

std::uint64_t Session::masterRoomBytes() const
{
    const std::uint64_t n = masterRowCount_;
    const std::uint64_t m = masterSlots_;
    const std::uint64_t grow = n < m ? 0 : 17280 * (n + 1);
    return grow + std::max(n + 1, m) * 19696 + 4096;
}

} // namespace korvane::session
