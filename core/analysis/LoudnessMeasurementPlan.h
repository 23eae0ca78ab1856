#pragma once

#include "core/analysis/LoudnessMeasurementParameters.h"
#include "core/analysis/LoudnessMeterPlan.h"

#include <cstdint>

namespace korvane::analysis {

/** The buffer sizes of a block loudness measurement, planned before anything is allocated. A
    refused plan has accepted false and every size 0. */
struct LoudnessMeasurementPlan
{
    bool accepted = false;
    std::int32_t channels = 0;
    /** Samples of the analysis window. */
    std::int64_t windowSamples = 0;
    /** Frames per 10 ms hop. */
    std::int64_t hopFrames = 0;
    /** The four window buffers, windowSamples values each. */
    std::int64_t windowBuffers[4] = {};
    /** Samples of one interleaved block: block frames x channels. */
    std::int64_t interleavedBlock = 0;
    /** Hop blocks the source can hold, plus 8. */
    std::int64_t blockCount = 0;
    /** The plan of its loudness meter. */
    LoudnessMeterPlan meter;
    /** Three fixed sizes: 1, 2,312 x channels and 4,096. */
    std::int64_t fixedSizes[3] = {};

    /** Plans `blockFrames` (1..16,777,216) frames a block of `channels` (1..16) channels at
        `rate` (8,000..768,000 Hz) with `params`: refused for settings outside their ranges, an
        empty window, a length the loudness meter cannot size, or more than 10^8 hop blocks. */
    static LoudnessMeasurementPlan of(std::int32_t blockFrames, std::int32_t channels,
                                      const LoudnessMeasurementParameters& params, double rate);
};

} // namespace korvane::analysis
