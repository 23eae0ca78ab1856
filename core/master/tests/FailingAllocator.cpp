// Replaces the global allocation functions of this test program so that a test can make one
// chosen allocation of the calling thread fail.

#include "core/master/tests/FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace {

// The state is per thread, so allocations on other threads neither use up the countdown nor show
// in the count.
thread_local std::uint64_t countdown = 0;
thread_local bool failed = false;
thread_local std::uint64_t made = 0;

void* allocate(std::size_t size) noexcept
{
    ++made;
    // Reaching 0 also disarms the countdown: one request fails and those after it succeed.
    if (countdown != 0 && --countdown == 0) {
        failed = true;
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failed allocation.
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace korvane::session::tests {

void failAllocation(std::uint64_t nth)
{
    countdown = nth;
    // Disarming clears the flag as well, so allocationFailed() has to be read before
    // failAllocation(0).
    failed = false;
}

bool allocationFailed() { return failed; }

std::uint64_t threadAllocations() { return made; }

} // namespace korvane::session::tests

// Replacements must stand in the global namespace. The throwing forms may not return null, and
// since the memory comes from malloc, each delete below goes to free.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
