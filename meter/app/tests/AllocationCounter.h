#pragma once

#include <cstdint>

namespace orvello::testing {

/** Counts the allocations made on this thread (operator new, malloc, calloc, realloc) while it
    lives. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    /** The allocations counted so far. */
    std::int64_t count() const;
};

} // namespace orvello::testing
