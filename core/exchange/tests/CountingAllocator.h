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

} // namespace korvane::session::detail
