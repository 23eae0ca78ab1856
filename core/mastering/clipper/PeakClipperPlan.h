#pragma once

#include "core/dsp/OversamplerStorage.h"

#include <cstdint>

namespace korvane::mastering {

/** The sizes of the start peak clipper, as the chain plan computes them. */
struct PeakClipperPlan
{
    /** Its polyphase oversampler's allocation. */
    korvane::dsp::OversamplerStorage storage;
    /** Block samples x oversampleFactor. */
    std::uint64_t oversampledSamples = 0;
    /** channels x (tapsPerPhase + 1); 2 before the plan fills it. */
    std::uint64_t ringSamples = 2;
    /** Block samples; 1 before the plan fills it. */
    std::uint64_t blockSamples = 1;
    /** tapsPerPhase - 1. */
    std::int32_t latency = 0;
};

} // namespace korvane::mastering
