/*
 * Tests what the crossover does to a signal: the level of each band around the corner, the flat
 * sum of the two, the separation of channels, and the clearing of bad or tiny filter memory. A
 * crossover needs setup() and then design() before split() is called, and it carries its memory
 * from one sample to the next.
 */
#include "core/mastering/stereo/Crossover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using korvane::mastering::Crossover;

constexpr double kPi = 3.141592653589793;

struct Levels
{
    double low = 0.0, high = 0.0, sum = 0.0;
};

/** RMS of the low output, the high output and their sum for a unit sine at `hz`, after a
    settling second. */
Levels sineLevels(Crossover& x, double hz, double rate)
{
    Levels out;
    const int settle = static_cast<int>(rate);
    // Half a second at 48 kHz holds 15, 60 or 240 whole periods of the tones used below, so no
    // partial cycle skews the mean.
    const int frames = settle + static_cast<int>(rate / 2);
    for (int i = 0; i < frames; ++i)
    {
        float lo = 0.0f, hi = 0.0f;
        x.split(0, static_cast<float>(std::sin(2.0 * kPi * hz * i / rate)), lo, hi);
        if (i >= settle)
        {
            out.low += static_cast<double>(lo) * lo;
            out.high += static_cast<double>(hi) * hi;
            // The bands are added sample by sample before squaring, because their phases decide
            // whether they add up or cancel.
            out.sum += (static_cast<double>(lo) + hi) * (static_cast<double>(lo) + hi);
        }
    }
    const double n = frames - settle;
    // A unit sine has a mean square of 0.5, so the factor 2 makes it read 1.0.
    out.low = std::sqrt(2.0 * out.low / n);
    out.high = std::sqrt(2.0 * out.high / n);
    out.sum = std::sqrt(2.0 * out.sum / n);
    return out;
}

TEST(Crossover, SplitsAtTheCornerAndSumsFlat)
{
    const double rate = 48000.0;
    struct Case
    {
        double hz;
        double low, high;
    };
    // Linkwitz-Riley: -6 dB on both outputs at the corner, 24 dB per octave outside it.
    const Case cases[] = {{120.0, 0.5, 0.5}, {30.0, 1.0, 0.0039}, {480.0, 0.0039, 1.0}};
    for (const Case& c : cases)
    {
        Crossover x;
        x.setup(rate, 1);
        x.design(120.0f);
        const Levels l = sineLevels(x, c.hz, rate);
        EXPECT_NEAR(l.low, c.low, 0.01) << c.hz;
        EXPECT_NEAR(l.high, c.high, 0.01) << c.hz;
        EXPECT_NEAR(l.sum, 1.0, 1e-3) << c.hz;
    }
}

TEST(Crossover, ChannelsKeepTheirOwnStates)
{
    Crossover x;
    x.setup(44100.0, 2);
    x.design(200.0f);
    Crossover y = x;
    float lo = 0.0f, hi = 0.0f, lo2 = 0.0f, hi2 = 0.0f;
    for (int i = 0; i < 500; ++i)
    {
        const float v = static_cast<float>(std::sin(0.03 * i));
        x.split(1, v, lo, hi);
        x.split(0, 0.25f, lo2, hi2);
        // Overwrites lo2 and hi2, which until now held the output for the constant 0.25, so this
        // call has to come last before the comparison.
        y.split(0, v, lo2, hi2);
        EXPECT_EQ(lo, lo2);
        EXPECT_EQ(hi, hi2);
    }
}

TEST(Crossover, FlushAndResetClearNonFiniteStates)
{
    Crossover x;
    x.setup(48000.0, 2);
    x.design(1000.0f);
    float lo = 0.0f, hi = 0.0f;
    // The NaN enters sections 0 and 2 and passes on to 1 and 3, so the memory of channel 0 is
    // spoiled in the whole crossover.
    x.split(0, std::numeric_limits<float>::quiet_NaN(), lo, hi);
    x.split(1, 0.5f, lo, hi);
    x.reset();
    for (const auto& s : x.sections)
    {
        EXPECT_EQ(s.ic1[0], 0.0f);
        EXPECT_EQ(s.ic2[0], 0.0f);
    }
    // Channel 1 held finite values, and reset() leaves them alone.
    EXPECT_NE(x.sections[0].ic2[1], 0.0f);

    // Two values of one channel, one tiny and one ordinary: flush() judges them separately.
    x.sections[0].ic1[1] = 1e-16f;
    x.sections[0].ic2[1] = 0.25f;
    x.flush();
    EXPECT_EQ(x.sections[0].ic1[1], 0.0f);
    EXPECT_EQ(x.sections[0].ic2[1], 0.25f);
}

} // namespace
