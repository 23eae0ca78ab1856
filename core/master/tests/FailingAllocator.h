#pragma once

#include <cstdint>

namespace korvane::session::tests {

/** Makes the `nth` allocation from now on this thread fail (1 is the next one); 0 disarms. */
void failAllocation(std::uint64_t nth);
/** An armed failure has happened on this thread since it was armed. */
bool allocationFailed();
/** Allocations made on this thread so far. */
std::uint64_t threadAllocations();

} // namespace korvane::session::tests
