/*
 * Turns analysis settings and a sample rate into bin counts, cell spans, a hash table size and
 * power ratios, by arithmetic alone. Settings are range-checked first, so the shift and the
 * divisions that follow work on bounded values. A refusal returns an untouched default plan, never
 * a half-filled one.
 */
#include "core/analysis/ForensicsPlan.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

namespace {

bool within(double v, double low, double high)
{
    // A NaN fails both comparisons, so it is refused like an out-of-range value.
    return v >= low && v <= high;
}

bool positiveUpTo(double v, double high)
{
    return v > 0.0 && v <= high;
}

bool parametersAccepted(const ForensicsParameters& p, double rate)
{
    // The order is checked before it is used as a shift count; the && chain stops there if it is
    // out of range.
    return p.fftOrder >= 8 && p.fftOrder <= 22 && p.hopSamples >= 0
           && p.hopSamples <= (std::int64_t{1} << p.fftOrder) && positiveUpTo(p.cellHz, rate)
           && within(p.searchFromHz, 0.0, rate) && positiveUpTo(p.plateauSpanHz, rate)
           && positiveUpTo(p.floorSpanHz, rate) && within(p.edgeDropDb, 0.0, 400.0)
           && within(p.floorToleranceDb, 0.0, 400.0) && within(p.wallDropDb, 0.0, 400.0)
           && positiveUpTo(p.sharpTransitionHz, rate) && p.exemptCells >= 0 && p.exemptCells <= 16
           && positiveUpTo(p.nearNyquistFraction, 1.0) && positiveUpTo(p.emptyBelowDb, 400.0)
           && positiveUpTo(p.emptyMinHz, rate) && p.robustShare >= 0.0 && p.robustShare < 0.5
           && p.distinctLimit >= 1 && p.distinctLimit <= 4194304;
}

} // namespace

ForensicsPlan ForensicsPlan::of(std::int32_t channels, const ForensicsParameters& p, double rate)
{
    const ForensicsPlan refused;
    if (channels < 1 || channels > 16 || !within(rate, 8000.0, 768000.0) || !parametersAccepted(p, rate))
        return refused;
    ForensicsPlan plan;
    plan.fftSize = std::int64_t{1} << p.fftOrder;
    plan.hop = p.hopSamples == 0 ? plan.fftSize / 2 : p.hopSamples;
    if (plan.hop - 1 >= plan.fftSize)
        return refused;
    plan.bins = plan.fftSize / 2 + 1;
    plan.binHz = rate / static_cast<double>(plan.fftSize);
    // At 48,000 Hz and order 14 a bin is 2.93 Hz, so 50 Hz cells truncate to 17 bins (49.8 Hz),
    // and 8193 bins give 481 whole cells.
    plan.binsPerCell = std::min(plan.bins, std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(p.cellHz / plan.binHz))));
    plan.cellHz = static_cast<double>(plan.binsPerCell) * plan.binHz;
    plan.cellCount = plan.bins / plan.binsPerCell;
    plan.plateauSpanCells = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(p.plateauSpanHz / plan.cellHz)));
    plan.floorSpanCells = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(p.floorSpanHz / plan.cellHz)));
    // The search starts no lower than one plateau span, so that a full span of cells lies below
    // it.
    plan.searchFromCell = std::max(plan.plateauSpanCells, static_cast<std::int64_t>(std::ceil(p.searchFromHz / plan.cellHz)));
    plan.minEmptyBins = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(p.emptyMinHz / plan.binHz)));
    if (plan.cellCount * std::max(plan.plateauSpanCells, plan.floorSpanCells) > 67108864)
        return refused;
    plan.exemptCells = p.exemptCells;
    plan.wallDropRatio = math::exp10(p.wallDropDb / 10.0);
    plan.distinctLimit = p.distinctLimit;
    // Keeps the table under three quarters full: a limit of 65536 gives a quota of 87381 and a
    // size of 131072.
    const std::int64_t quota = (4 * static_cast<std::int64_t>(p.distinctLimit)) / 3;
    plan.hashSize = 1;
    while (plan.hashSize <= quota)
        plan.hashSize <<= 1;
    plan.edgeDropRatio = math::exp10(-p.edgeDropDb / 10.0);
    plan.floorToleranceRatio = math::exp10(p.floorToleranceDb / 10.0);
    plan.emptyBelowRatio = math::exp10(-p.emptyBelowDb / 10.0);
    plan.ok = true;
    return plan;
}

} // namespace korvane::analysis
