/*
 * Works out the memory and delay the oversampled clipper needs for a block size, channel count and
 * factor.
 */
#include "core/mastering/Clipper.h"

#include "core/dsp/HalfbandCascade.h"
#include "core/dsp/Oversampler.h"

#include <cmath>

namespace korvane::mastering {

bool Clipper::plan(std::int32_t maxBlock, std::int32_t channels, std::int32_t oversampleFactor,
                   std::int32_t tapsPerPhase, ClipperPlan& out, std::int32_t kind, double rate)
{
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(rate > 0.0) || std::isinf(rate) || maxBlock < 1 || channels < 1 || channels > 16)
        return false;
    // Filled apart from the caller's plan, which stays untouched on refusal.
    ClipperPlan p;
    // A factor below 2, even 0 or negative, counts as 1 and needs no oversampler storage.
    const std::uint64_t f = oversampleFactor >= 2 ? static_cast<std::uint64_t>(oversampleFactor) : 1;
    if (oversampleFactor >= 2)
    {
        const auto storage = korvane::dsp::Oversampler::storageFor(kind, oversampleFactor, channels,
                                                                   tapsPerPhase, rate);
        if (!storage)
            return false;
        p.storage = *storage;
        if (kind == 0)
            p.latency = tapsPerPhase - 1;
        else if (const auto cascade = korvane::dsp::HalfbandCascade::plan(oversampleFactor, rate))
            p.latency = cascade->latency;
    }
    const auto c = static_cast<std::uint64_t>(channels);
    // Widened to 64 bits before multiplying, as a large block times the channels and the factor
    // can pass the 32-bit range.
    p.oversampledSamples = static_cast<std::uint64_t>(maxBlock) * c * f;
    p.blockSamples = static_cast<std::uint64_t>(maxBlock) * c;
    p.dcPrevInFloats = c;
    p.dcPrevOutFloats = c;
    p.curveStateFloats = 2 * c;
    p.dryLines = c;
    out = p;
    return true;
}

} // namespace korvane::mastering
