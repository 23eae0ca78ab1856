#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** What this test program's global allocator has handed out since it started. */
struct AllocationCount
{
    std::uint64_t blocks = 0;
    std::uint64_t bytes = 0;
};

AllocationCount allocationCount();

/** While set, every allocation of this program fails: the throwing forms throw std::bad_alloc,
    the nothrow forms answer null. */
void failAllocations(bool fail);

} // namespace korvane::session::detail
