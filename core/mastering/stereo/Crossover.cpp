/*
 * Turns a crossover frequency into gains for four state-variable sections and runs samples through
 * them in two cascades, one for the low output and one for the high. setup has to come before
 * design, because each section's gains depend on the rate stored in it. The filtering itself is
 * one shared step, which keeps its two integrator states per channel as floats between samples.
 */
#include "core/mastering/stereo/Crossover.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::mastering {

namespace {

constexpr double kSqrt2 = 1.414213562373095;

void designSection(korvane::eq::SvfCoefficients& c, double hz, bool high,
                   double (*tangent)(double))
{
    const double fs = c.sampleRate;
    // The cap at 0.49 of the rate keeps the tangent's argument below pi / 2, where it would blow
    // up. For 1000 Hz at 48000, g is about 0.0655 and a1 about 0.912.
    const double f = std::max(1.0, hz);
    const double g = tangent((std::min(0.49 * fs, f) * 3.141592653589793) / fs);
    c.a1 = 1.0 / ((g + kSqrt2) * g + 1.0);
    c.a2 = c.a1 * g;
    c.a3 = c.a2 * g;
    if (high)
    {
        // The high output is the input minus the damped band-pass and the low-pass, and the low
        // output is the low-pass alone.
        c.m0 = 1.0;
        c.m1 = -kSqrt2;
        c.m2 = -1.0;
    }
    else
    {
        c.m0 = 0.0;
        c.m1 = 0.0;
        c.m2 = 1.0;
    }
}

inline float step(CrossoverSection& s, std::size_t channel, float in)
{
    const korvane::eq::SvfCoefficients& c = s.coefficients;
    const double x = static_cast<double>(in);
    const double ic1 = static_cast<double>(s.ic1[channel]);
    const double ic2 = static_cast<double>(s.ic2[channel]);
    // The grouping of these operations matches processPair. Changing it in one place only would
    // break the bit equality between single and paired steps.
    const double e = x - ic2;
    const double b = (e * c.a2) + (c.a1 * ic1);
    const double l = (e * c.a3) + ((c.a2 * ic1) + ic2);
    s.ic1[channel] = static_cast<float>((b + b) - ic1);
    s.ic2[channel] = static_cast<float>((l + l) - ic2);
    return static_cast<float>((c.m2 * l) + ((c.m0 * x) + (c.m1 * b)));
}

std::size_t liveChannels(const CrossoverSection& s)
{
    // The clamp keeps the state loops inside the 16-entry arrays whatever the stored count says.
    return static_cast<std::size_t>(std::clamp(s.coefficients.channels, 0, 16));
}

} // namespace

void Crossover::setup(double sampleRate, std::int32_t channels)
{
    for (auto& s : sections)
    {
        s.coefficients.sampleRate = sampleRate;
        s.coefficients.channels = std::clamp(channels, 0, 16);
    }
    clear();
}

void Crossover::design(float hz)
{
    designWith(hz, [](double x) { return std::tan(x); });
}

void Crossover::designWith(float hz, double (*tangent)(double))
{
    frequency = hz;
    for (std::size_t i = 0; i < sections.size(); ++i)
        designSection(sections[i].coefficients, static_cast<double>(hz), i >= 2, tangent);
}

void Crossover::split(std::int32_t channel, float x, float& low, float& high)
{
    const auto c = static_cast<std::size_t>(channel);
    low = step(sections[1], c, step(sections[0], c, x));
    high = step(sections[3], c, step(sections[2], c, x));
}

void Crossover::flush()
{
    for (auto& s : sections)
        for (std::size_t c = 0; c < liveChannels(s); ++c)
        {
            float& a = s.ic1[c];
            float& b = s.ic2[c];
            // Each state feeds the other in step, so a NaN in one would spread and never decay.
            // Both are cleared together.
            if (!std::isfinite(a) || !std::isfinite(b))
            {
                a = b = 0.0f;
                continue;
            }
            // A decaying tail is cut here, well before it reaches subnormal floats.
            if (std::fabs(static_cast<double>(a)) < 1e-15)
                a = 0.0f;
            if (std::fabs(static_cast<double>(b)) < 1e-15)
                b = 0.0f;
        }
}

void Crossover::reset()
{
    for (auto& s : sections)
        for (std::size_t c = 0; c < liveChannels(s); ++c)
            if (!std::isfinite(s.ic1[c]) || !std::isfinite(s.ic2[c]))
                s.ic1[c] = s.ic2[c] = 0.0f;
}

void Crossover::clear()
{
    for (auto& s : sections)
    {
        s.ic1.fill(0.0f);
        s.ic2.fill(0.0f);
    }
}

float CrossoverSection::process(std::int32_t channel, float x)
{
    return step(*this, static_cast<std::size_t>(channel), x);
}

} // namespace korvane::mastering
