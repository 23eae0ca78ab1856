#pragma once

#include <array>
#include <cstdint>

namespace korvane::eq {

/** The band types of the EQ (stored as int32 in the band record). */
enum class BandType : std::int32_t
{
    bell = 0,
    lowShelf = 1,
    highShelf = 2,
    highPass = 3,
    lowPass = 4,
    bandPass = 5,
    notch = 6,
    allPass = 7,
    tilt = 8,
};

/** One second-order section with a0 = 1: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    A first-order section has b2 = a2 = 0. */
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** A lane's design: up to eight sections, the first `count` in use, the rest identities. */
struct Cascade
{
    std::array<Biquad, 8> sections{};
    std::int32_t count = 0;
};

/** The trapezoidal state-variable filter of a swept lane: solver gains a1..a3 and the output mix
    m0..m2 of the input, band-pass and low-pass outputs. */
struct SvfCoefficients
{
    double sampleRate = 48000.0;
    std::int32_t channels = 0;
    double a1 = 0.0;
    double a2 = 0.0;
    double a3 = 0.0;
    double m0 = 1.0;
    double m1 = 0.0;
    double m2 = 0.0;
};

/** One trapezoidal state-variable step of one channel: double arithmetic with the channel's
    float states, the output mixed from the input, band-pass and low-pass values. */
inline float svfStep(const SvfCoefficients& c, float& ic1f, float& ic2f, float in)
{
    const double x = in;
    const double ic1 = ic1f;
    const double ic2 = ic2f;
    const double t = x - ic2;
    const double q1 = t * c.a2 + c.a1 * ic1;
    const double q2 = t * c.a3 + (c.a2 * ic1 + ic2);
    ic1f = static_cast<float>(2.0 * q1 - ic1);
    ic2f = static_cast<float>(2.0 * q2 - ic2);
    return static_cast<float>((c.m0 * x + c.m1 * q1) + c.m2 * q2);
}

} // namespace korvane::eq
