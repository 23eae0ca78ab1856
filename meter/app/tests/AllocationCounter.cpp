/*
 * Counts heap requests by sending operator new through malloc and malloc, calloc and realloc
 * through the __wrap_ functions, which hand each request on to their __real_ partners. Two
 * per-thread variables carry the state: an AllocationCounter sets the number to 0 and switches
 * counting on, and its destructor switches it off.
 */
#include "meter/app/tests/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::int64_t allocations = 0;

// operator new goes through malloc, which the test's link wraps and counts.
void* counted(std::size_t size)
{
    // malloc(0) may return null, which would read here as out of memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);

void* __wrap_malloc(std::size_t size)
{
    // Counted before the real call, so a request that fails counts too.
    if (counting)
        ++allocations;
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    if (counting)
        ++allocations;
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* p, std::size_t size)
{
    if (counting)
        ++allocations;
    return __real_realloc(p, size);
}
}

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace orvello::testing {

AllocationCounter::AllocationCounter()
{
    // Counters on one thread share this number, so constructing a second one restarts the first
    // one's count from 0.
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

std::int64_t AllocationCounter::count() const
{
    return allocations;
}

} // namespace orvello::testing
