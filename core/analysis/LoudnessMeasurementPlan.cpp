/*
 * Turns a block size, channel count, settings and rate into buffer sizes without allocating
 * anything. Each failed check returns the same default-built plan, so sizes are filled in only
 * once every check, LoudnessMeter::plan included, has passed.
 */
#include "core/analysis/LoudnessMeasurementPlan.h"

#include "core/analysis/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace korvane::analysis {

LoudnessMeasurementPlan LoudnessMeasurementPlan::of(std::int32_t blockFrames, std::int32_t channels,
                                                    const LoudnessMeasurementParameters& p, double rate)
{
    const LoudnessMeasurementPlan refused;
    // The range tests on doubles are written as negated positives so that NaN, which fails every
    // comparison, is refused too.
    if (channels < 1 || channels > 16 || !(rate >= 8000.0 && rate <= 768000.0))
        return refused;
    if (blockFrames < 1 || blockFrames > 16777216)
        return refused;
    if (!(p.windowMs > 0.0 && p.windowMs <= 60000.0) || !(p.crossoverHz >= 1.0 && p.crossoverHz <= 0.45 * rate)
        || !(p.floorDb >= -400.0 && p.floorDb <= 0.0) || !(p.seconds > 0.0 && p.seconds <= 360000.0))
        return refused;
    // A tiny window can round to nothing: 0.01 ms at 48 kHz is 0.48 samples, which becomes 0 and
    // is refused below.
    const long window = std::lround(p.windowMs * rate / 1000.0);
    if (window <= 0)
        return refused;
    LoudnessMeterPlan meter;
    if (!LoudnessMeter::plan(rate, p.seconds * rate, meter))
        return refused;
    const long hop = std::max(1L, std::lround(0.01 * rate));
    // Ten hops make a block: 3,600 s at 48 kHz is 172,800,000 frames over 10 x 480, so 36,000
    // blocks and a blockCount of 36,008.
    const double blocks = std::ceil(p.seconds * rate) / (10.0 * static_cast<double>(hop));
    if (!(blocks <= 1e8))
        return refused;

    LoudnessMeasurementPlan plan;
    plan.accepted = true;
    plan.channels = channels;
    plan.windowSamples = window;
    plan.hopFrames = hop;
    std::fill(std::begin(plan.windowBuffers), std::end(plan.windowBuffers), window);
    plan.interleavedBlock = static_cast<std::int64_t>(blockFrames) * channels;
    plan.blockCount = static_cast<std::int64_t>(std::trunc(blocks)) + 8;
    plan.meter = meter;
    plan.fixedSizes[0] = 1;
    plan.fixedSizes[1] = 2312 * static_cast<std::int64_t>(channels);
    plan.fixedSizes[2] = 4096;
    return plan;
}

} // namespace korvane::analysis
