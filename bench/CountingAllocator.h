#pragma once

// Replaces the program's global operator new and delete with ones that count every allocation, so
// that a bench can report how many a timed stretch made. Include it in one source of a program.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

/** Allocations made through operator new since the program started. */
inline std::atomic<std::uint64_t> allocations{0};

} // namespace bench

void* operator new(std::size_t size)
{
    bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
