#pragma once

#include <cstdint>

namespace korvane::mastering {

/** A linear gain glide of the chain (input gain, pre-limiter gain, compressor mix). */
struct GainRamp
{
    /** The gain reached, as double. */
    double current = 1.0;
    /** Gain change per frame while gliding. */
    double step = 0.0;
    /** The gain being approached. */
    float target = 1.0f;
    /** Frames left in the glide. */
    std::int32_t remaining = 0;

    /** Takes a new target: jumps to it when `snap` is set or the ramp length is not positive,
        restarts a full-length glide from the current value when it differs from the old target
        (or either is NaN), and otherwise leaves a glide under way alone. */
    void setTarget(float t, bool snap, std::int32_t length);

    /** Jumps to the target. */
    void settle();

    /** Applies the ramp to `frames` frames of each channel in place; every channel starts from
        the same state, and the state after the last channel is kept. */
    void apply(float* const* channels, std::int32_t channelCount, std::int32_t frames);
};

} // namespace korvane::mastering
