#pragma once

#include <cstdint>

namespace korvane::session::tests {

/** Allocations made by this test program so far, every form of operator new counted. */
std::uint64_t allocationCount();
/** The bytes those allocations asked for. */
std::uint64_t allocatedBytes();

} // namespace korvane::session::tests
