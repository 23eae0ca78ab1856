#pragma once

#include "core/dsp/OversamplerStorage.h"

#include <cstdint>

namespace korvane::mastering {

/** The sizes of the clipper stage, as `Clipper::plan` derives them. */
struct ClipperPlan
{
    /** maxBlock x channels x f (f the factor when 2 or more, else 1). */
    std::uint64_t oversampledSamples = 0;
    /** maxBlock x channels. */
    std::uint64_t blockSamples = 0;
    /** Channels (the DC blocker's input states). */
    std::uint64_t dcPrevInFloats = 0;
    /** Channels (the DC blocker's output states). */
    std::uint64_t dcPrevOutFloats = 0;
    /** 2 x channels (the curve states). */
    std::uint64_t curveStateFloats = 0;
    /** Channels (the dry delay lines). */
    std::uint64_t dryLines = 0;
    /** Latency in base frames. */
    std::int32_t latency = 0;
    /** The oversampler's allocation (all zero when f is 1). */
    korvane::dsp::OversamplerStorage storage;
};

} // namespace korvane::mastering
