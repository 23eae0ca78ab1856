/*
 * Prints a broken ring invariant with its numbers, then aborts.
 */
#include "core/units/StagedRing.h"

#include <cstdio>
#include <cstdlib>

namespace korvane::units {

void ringBroken(const char* what, std::size_t stage, std::int64_t count, std::int64_t bound)
{
    // The casts match %lld, since std::int64_t may be plain long.
    std::fprintf(stderr, "staged ring: stage %zu %s (%lld against %lld)\n", stage, what,
                 static_cast<long long>(count), static_cast<long long>(bound));
    std::abort();
}

} // namespace korvane::units
