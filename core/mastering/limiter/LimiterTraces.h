#pragma once

#include <cstdint>

namespace korvane::mastering {

/** Optional per-call outputs of the limiter, one float per oversampled frame. Any pointer may be
    null; the caller owns the arrays. */
struct LimiterTraces
{
    /** The gain applied, dB, 0 or below. */
    float* gainDb = nullptr;
    /** The largest absolute oversampled sample over all channels, before the peak clipper. */
    float* peak = nullptr;
    /** Length of each given array. */
    std::int32_t capacity = 0;
    /** dB removed by the peak clipper at that frame, 0 where it did nothing. */
    float* clipCutDb = nullptr;
};

} // namespace korvane::mastering
