/*
 * Glides a gain linearly to a new target and multiplies audio by it: setTarget works out the
 * per-frame step, apply spends it, and the position is kept between calls so that a glide can span
 * blocks.
 */
#include "core/mastering/chain/GainRamp.h"

#include <cmath>

namespace korvane::mastering {

void GainRamp::setTarget(float t, bool snap, std::int32_t length)
{
    if (snap || length <= 0)
    {
        current = t;
        target = t;
        step = 0.0;
        remaining = 0;
        return;
    }
    if (t != target || std::isnan(t) || std::isnan(target))
    {
        target = t;
        remaining = length;
        // From 1.0 to 0.5 over 4 frames the step is -0.125.
        step = (static_cast<double>(t) - current) / static_cast<double>(length);
    }
}

void GainRamp::settle()
{
    current = target;
    step = 0.0;
    remaining = 0;
}

void GainRamp::apply(float* const* channels, std::int32_t channelCount, std::int32_t frames)
{
    if (remaining == 0)
    {
        if (target == 1.0f)
            return;
        for (std::int32_t c = 0; c < channelCount; ++c)
            for (std::int32_t i = 0; i < frames; ++i)
                channels[c][i] *= target;
        return;
    }
    const double startCurrent = current;
    const std::int32_t startRemaining = remaining;
    for (std::int32_t c = 0; c < channelCount; ++c)
    {
        // Each channel replays the glide from the saved state; carrying on from the previous
        // channel's end would give the channels different gains.
        double value = startCurrent;
        std::int32_t left = startRemaining;
        float* x = channels[c];
        for (std::int32_t i = 0; i < frames; ++i)
        {
            if (left > 0)
            {
                // The last frame takes the target itself, so rounding gathered over the repeated
                // steps does not stay in the gain.
                const double gain = left == 1 ? static_cast<double>(target) : value + step;
                value = gain;
                --left;
                x[i] = static_cast<float>(gain) * x[i];
            }
            else
                x[i] *= target;
        }
        current = value;
        remaining = left;
    }
}

} // namespace korvane::mastering
