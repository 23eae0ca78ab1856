#include "core/tempo/WindowCount.h"

#include <algorithm>
#include <cmath>

namespace korvane::tempo {

namespace {

// Halves round up; a NaN stays NaN.
double roundHalfUp(double x)
{
    const double whole = std::floor(x);
    return x - whole >= 0.5 ? whole + 1.0 : whole;
}

} // namespace

std::int64_t windowCount(std::int64_t onsetFrames, const TempoParameters& params, double onsetRate)
{
    const double window = std::max(8.0, roundHalfUp(params.windowSeconds * onsetRate));
    const double step = std::max(1.0, roundHalfUp(params.hopSeconds * onsetRate));
    const auto frames = static_cast<double>(onsetFrames);
    // A NaN window fails this test and fits nowhere.
    if (!(window <= frames))
        return 0;
    const auto w = static_cast<std::int64_t>(window);
    const std::int64_t s = std::min(static_cast<std::int64_t>(std::min(step, 9.0e18)), onsetFrames + 1);
    return (onsetFrames - w) / s + 1;
}

} // namespace korvane::tempo
