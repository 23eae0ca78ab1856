/*
 * Replaces global new and delete with versions over malloc and free, so a test can measure
 * allocation between two points or make it fail. The counters grow when memory is handed out and
 * never shrink on delete, so a difference of two readings is a total, not a peak.
 */
#include "core/exchange/tests/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

// This test program's global allocator counts every block and byte it hands out.
namespace {

std::atomic<std::uint64_t> blocks{0};
std::atomic<std::uint64_t> bytes{0};
std::atomic<bool> failing{false};

// A request refused by the failing flag returns before the counters and leaves them unchanged.
void* take(std::size_t size) noexcept
{
    if (failing.load(std::memory_order_relaxed))
        return nullptr;
    blocks.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(size, std::memory_order_relaxed);
    // malloc may answer null for size 0, which would look like a failure, so one byte is
    // requested; the byte counter still adds 0.
    return std::malloc(size == 0 ? 1 : size);
}

void* takeOrThrow(std::size_t size)
{
    if (void* p = take(size))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace korvane::session::detail {

AllocationCount allocationCount()
{
    return {blocks.load(std::memory_order_relaxed), bytes.load(std::memory_order_relaxed)};
}

void failAllocations(bool fail) { failing.store(fail, std::memory_order_relaxed); }

} // namespace korvane::session::detail

void* operator new(std::size_t size) { return takeOrThrow(size); }
void* operator new[](std::size_t size) { return takeOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
