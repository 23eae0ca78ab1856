#pragma once

#include "core/mastering/ClipperPlan.h"

#include <cstdint>

namespace korvane::mastering {

/** The oversampled clipper stage of the mastering chain. Only its sizing exists so far: the
    stage itself is not built, and the chain's plan refuses a topology that asks for it. */
struct Clipper
{
    /** Sizes the stage into `plan`. False when the rate is not above 0 or is infinite,
        maxBlock is below 1, channels is outside 1..16 or, for a factor of 2 or more, the
        oversampler's storage query refuses. kind 0 is polyphase, non-zero the half-band
        cascade. */
    static bool plan(std::int32_t maxBlock, std::int32_t channels, std::int32_t oversampleFactor,
                     std::int32_t tapsPerPhase, ClipperPlan& plan, std::int32_t kind, double rate);
};

} // namespace korvane::mastering
