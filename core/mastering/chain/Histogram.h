#pragma once

#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** A fixed-step histogram of 64-bit counts with running statistics. `reset` sizes it; adding
    values never allocates. */
struct Histogram
{
    /** One count per bin. */
    std::vector<std::uint64_t> counts;
    /** Finite values added. */
    std::uint64_t count = 0;
    /** Finite values at or beyond the last bin. */
    std::uint64_t above = 0;
    /** Finite values below `from`. */
    std::uint64_t below = 0;
    /** Values that were NaN or infinite. */
    std::uint64_t nonFinite = 0;
    /** How often the current minimum occurred. */
    std::uint64_t minCount = 0;
    /** How often the current maximum occurred. */
    std::uint64_t maxCount = 0;
    /** Lower edge of bin 0. */
    double from = 0.0;
    /** Bin width. */
    double step = 0.0;
    /** Smallest finite value. */
    double min = 0.0;
    /** Largest finite value. */
    double max = 0.0;
    /** Sum of the finite values. */
    double sum = 0.0;
    /** At least one finite value was added. */
    bool any = false;

    /** Sizes the histogram to floor((to - from) / step) + 1 zeroed bins and clears the
        statistics. False, with no bins, unless from and to are finite, from < to, step is
        positive and finite and the bin count is 1..4,000,000. */
    bool reset(double from, double to, double step);

    /** Adds one value: NaN and infinities only count as non-finite. */
    void add(double x);
};

} // namespace korvane::mastering
