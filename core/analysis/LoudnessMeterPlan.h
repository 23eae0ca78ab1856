#pragma once

#include <cstdint>

namespace korvane::analysis {

/** The sizes of a loudness meter for a rate and a programme length, as
    LoudnessMeter::plan answers them before any storage is reserved. */
struct LoudnessMeterPlan
{
    /** Frames per 10 ms hop, at least 1. */
    std::int32_t hopFrames = 0;
    /** Momentary block values (doubles) to provide room for. */
    std::uint64_t momentaryCapacity = 0;
    /** Short-term block values (doubles) to provide room for. */
    std::uint64_t shortTermCapacity = 0;
};

} // namespace korvane::analysis
