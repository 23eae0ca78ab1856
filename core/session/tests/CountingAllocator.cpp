// Replaces the global allocation functions of this test program so that tests can count what an
// operation allocates.

#include "core/session/tests/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> bytes{0};

// Counts the request before trying it, so a request that then fails is in the totals as well.
void* counted(std::size_t size) noexcept
{
    // Relaxed order suffices because each total is atomic by itself; a reader on another thread
    // may see the count raised before the bytes.
    allocations.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    // malloc may answer null for size 0, which countedOrThrow would turn into bad_alloc, so one
    // byte is requested while the byte total grows by 0.
    return std::malloc(size == 0 ? 1 : size);
}

void* countedOrThrow(std::size_t size)
{
    if (void* p = counted(size))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace korvane::session::tests {

std::uint64_t allocationCount()
{
    return allocations.load();
}

std::uint64_t allocatedBytes()
{
    return bytes.load();
}

} // namespace korvane::session::tests

void* operator new(std::size_t size)
{
    return countedOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return countedOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return counted(size);
}

void operator delete(void* p) noexcept
{
    // Every replaced new takes its memory from malloc, so it must go back through free, which
    // ignores null.
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
