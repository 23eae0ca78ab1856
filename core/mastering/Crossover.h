#pragma once

#include "core/eq/Biquad.h"

#include <array>
#include <cstdint>

namespace korvane::mastering {

/** One second-order state-variable section of a crossover, with the trapezoidal integrator
    states of up to 16 channels. */
struct CrossoverSection
{
    /** Solver gains, output mix, rate and channel count in use. */
    korvane::eq::SvfCoefficients coefficients{};
    /** First integrator state per channel. */
    std::array<float, 16> ic1{};
    /** Second integrator state per channel. */
    std::array<float, 16> ic2{};

    /** One step of this section for `channel` (0..15): input `x`, output rounded to float. For
        owners that wire sections in their own order. */
    float process(std::int32_t channel, float x);

    /** `process` of channels `channel` and `channel` + 1 (at most 14) at once, x0 and x1 in and
        out: each lane's arithmetic is the single step's, so are the bits. */
    void processPair(std::int32_t channel, float& x0, float& x1);
};

/** A fourth-order Linkwitz-Riley low/high split for up to 16 channels: two Butterworth
    state-variable sections in cascade per output, whose outputs sum to a flat magnitude.
    Filter arithmetic is double, states and samples are float. Allocation-free. */
struct Crossover
{
    /** The frequency the sections were last designed for, Hz. */
    float frequency = 0.0f;
    /** low 1, low 2, high 1, high 2. */
    std::array<CrossoverSection, 4> sections{};

    /** Sets every section's rate and channel count (clamped to 0..16) and zeroes the states;
        the design is left as it was. */
    void setup(double sampleRate, std::int32_t channels);

    /** Designs the four sections at `hz` for their own rates (C library tan) and stores the
        frequency; the states stay. */
    void design(float hz);

    /** Designs as `design` does with `tangent` in place of the C library's tan; measurements
        pass the core's deterministic tangent so that their filters are the same everywhere. */
    void designWith(float hz, double (*tangent)(double));

    /** One sample `x` of `channel` through both paths: `low` and `high` receive the outputs. */
    void split(std::int32_t channel, float x, float& low, float& high);

    /** State hygiene: a channel's pair with a non-finite value becomes 0, otherwise each state
        below 1e-15 in magnitude becomes 0. */
    void flush();

    /** Clears only non-finite state pairs; finite states stay as they are. */
    void reset();

    /** Zeroes every state of every channel. */
    void clear();
};

} // namespace korvane::mastering
