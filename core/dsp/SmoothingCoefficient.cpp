/*
 * Turns a smoothing time and a rate into a one-pole factor below 1.
 */
#include "core/dsp/SmoothingCoefficient.h"

#include <cmath>

namespace korvane::dsp {

float smoothingCoefficient(double seconds, double rate)
{
    if (!(seconds > 0.0) || !std::isfinite(seconds) || !(rate > 0.0) || !std::isfinite(rate))
        return 0.0f;
    const auto c = static_cast<float>(std::exp(-1.0 / (seconds * rate)));
    if (static_cast<double>(c) < 1e-15)
        return 0.0f;
    // Very long times round to 1 as float, which would freeze a smoother.
    if (c >= 1.0f)
        return 0.99999994f;
    return c;
}

} // namespace korvane::dsp
