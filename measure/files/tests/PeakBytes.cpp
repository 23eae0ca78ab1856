// Replaces this test program's operator new and delete with ones that count the bytes held, so a
// test can bound what a read allocates from a file's header.
#include "measure/files/tests/PeakBytes.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::uint64_t> held{0};
std::atomic<std::uint64_t> peak{0};

void add(void* p)
{
    const std::uint64_t now = held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::uint64_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now))
    {
    }
}

void remove(void* p)
{
    if (p != nullptr)
        held.fetch_sub(malloc_usable_size(p));
}

} // namespace

namespace orvello::test {

std::uint64_t peakBytes()
{
    return peak.load();
}

void resetPeakBytes()
{
    peak.store(held.load());
}

} // namespace orvello::test

void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    add(p);
    return p;
}

void operator delete(void* p) noexcept
{
    remove(p);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    remove(p);
    std::free(p);
}
