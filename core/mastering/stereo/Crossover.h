#pragma once

#include "core/eq/Biquad.h"

#include <array>
#include <cstddef>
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
        out: each lane's arithmetic is the single step's, written out in vectors, so are the bits. */
    void processPair(std::int32_t channel, float& x0, float& x1)
    {
#if defined(__GNUC__)
        typedef double Double2 __attribute__((vector_size(16)));
        typedef float Float2 __attribute__((vector_size(8)));
        const auto k = static_cast<std::size_t>(channel);
        const korvane::eq::SvfCoefficients& c = coefficients;
        const Double2 in = {static_cast<double>(x0), static_cast<double>(x1)};
        const Double2 s1 = {static_cast<double>(ic1[k]), static_cast<double>(ic1[k + 1])};
        const Double2 s2 = {static_cast<double>(ic2[k]), static_cast<double>(ic2[k + 1])};
        const Double2 a1 = {c.a1, c.a1}, a2 = {c.a2, c.a2}, a3 = {c.a3, c.a3};
        const Double2 m0 = {c.m0, c.m0}, m1 = {c.m1, c.m1}, m2 = {c.m2, c.m2};
        const Double2 e = in - s2;
        const Double2 b = (e * a2) + (a1 * s1);
        const Double2 l = (e * a3) + ((a2 * s1) + s2);
        const Float2 n1 = __builtin_convertvector((b + b) - s1, Float2);
        const Float2 n2 = __builtin_convertvector((l + l) - s2, Float2);
        const Float2 out = __builtin_convertvector((m2 * l) + ((m0 * in) + (m1 * b)), Float2);
        ic1[k] = n1[0];
        ic1[k + 1] = n1[1];
        ic2[k] = n2[0];
        ic2[k + 1] = n2[1];
        x0 = out[0];
        x1 = out[1];
#else
        x0 = process(channel, x0);
        x1 = process(channel + 1, x1);
#endif
    }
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

    /** `split` of `x0` on `channel` and of `x1` on `channel` + 1 (at most 14) at once, through
        the sections' pair steps: the same bits as the two splits. */
    void splitPair(std::int32_t channel, float x0, float x1, float& low0, float& high0, float& low1, float& high1)
    {
        low0 = x0;
        low1 = x1;
        sections[0].processPair(channel, low0, low1);
        sections[1].processPair(channel, low0, low1);
        high0 = x0;
        high1 = x1;
        sections[2].processPair(channel, high0, high1);
        sections[3].processPair(channel, high0, high1);
    }

    /** State hygiene: a channel's pair with a non-finite value becomes 0, otherwise each state
        below 1e-15 in magnitude becomes 0. */
    void flush();

    /** Clears only non-finite state pairs; finite states stay as they are. */
    void reset();

    /** Zeroes every state of every channel. */
    void clear();
};

} // namespace korvane::mastering
