#pragma once

#include <cstdint>

namespace orvello::test {

/** The most bytes held through operator new since the last resetPeakBytes, counted by this test
    program's own operator new and delete. */
std::uint64_t peakBytes();
/** Starts a new peak at the bytes held now. */
void resetPeakBytes();

} // namespace orvello::test
