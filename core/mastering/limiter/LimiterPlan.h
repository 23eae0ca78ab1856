#pragma once

#include "core/dsp/OversamplerStorage.h"

#include <cstdint>

namespace korvane::mastering {

/** The sizes `Limiter::plan` derives before anything is allocated. */
struct LimiterPlan
{
    /** Channel count. */
    std::int64_t channels = 0;
    /** factor x min(maxBlock, 1048576): the length of each oversampled channel buffer. */
    std::int64_t oversampledFrames = 0;
    /** ceil(0.02 x rate) x factor: the longest look-ahead in oversampled frames. */
    std::int32_t lookaheadCapacity = 0;
    /** The oversampler's allocation. */
    korvane::dsp::OversamplerStorage storage;
    /** lookaheadCapacity + 1. */
    std::int64_t delayLength = 1;
    /** max(1, lround(0.07 x rate)) x factor: the slow release window (70 ms). */
    std::int64_t slowWindow = 1;
    /** max(1, lround(0.02 x rate)) x factor: the fast release window (20 ms). */
    std::int64_t fastWindow = 1;
};

} // namespace korvane::mastering
