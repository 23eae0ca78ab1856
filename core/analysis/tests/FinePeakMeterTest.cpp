#include "core/analysis/FinePeakMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using korvane::analysis::FinePeakMeter;

/** A sine of `cycles` per sample at `level`, starting at `phase` radians, faded in and out over
    its first and last 2,000 samples so that its edges add no peaks of their own. */
std::vector<float> sine(std::size_t frames, double cycles, double level, double phase)
{
    std::vector<float> v(frames);
    const double fade = 2000;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        const double edge = std::min({1.0, t / fade, static_cast<double>(frames - 1 - i) / fade});
        const double w = 0.5 - 0.5 * std::cos(3.141592653589793 * edge);
        v[i] = static_cast<float>(w * level * std::sin(6.283185307179586 * cycles * t + phase));
    }
    return v;
}

double fineDb(const std::vector<float>& x, std::int32_t block)
{
    FinePeakMeter meter;
    EXPECT_TRUE(meter.prepare(1));
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block)) {
        const float* p = x.data() + at;
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - at));
        EXPECT_TRUE(meter.feed(&p, 1, n));
    }
    meter.flush();
    return meter.peakDb();
}

TEST(FinePeakMeter, ReadsSinesAcrossTheBandAtTheirLevel)
{
    // Each has its samples away from its peaks: the quarter-rate sine at 45 degrees 3 dB under
    // them, the sines near the top of the band (0.4 and 0.45 of the rate) 0.43 and 0.11 dB, so
    // that an interpolator cutting below half the rate reads them low.
    const struct {
        double cycles;
        double phase;
    } cases[] = {{0.25, 0.7853981633974483}, {1.0 / 3.0, 0.2617993877991494}, {0.4, 1.2566370614359172},
                 {0.45, 0.15707963267948966}, {0.1, 2.0}};
    for (const auto& c : cases) {
        const auto x = sine(44100, c.cycles, 0.5, c.phase);
        EXPECT_NEAR(fineDb(x, 44100), 20 * std::log10(0.5), 0.04) << c.cycles;
    }
}

TEST(FinePeakMeter, BlocksOfAnySizeGiveTheSameReading)
{
    const auto x = sine(20000, 0.41, 0.9, 0.2);
    const double whole = fineDb(x, 20000);
    for (std::int32_t block : {1, 7, 256, 300, 4096})
        EXPECT_EQ(fineDb(x, block), whole) << block;
}

TEST(FinePeakMeter, AQuietStretchAfterALoudOneLeavesTheLoudReading)
{
    // The quiet stretch is skipped (it cannot reach the maximum), its ring still moves: a loud
    // peak after it reads as it does alone.
    std::vector<float> x = sine(4000, 0.25, 0.9, 0.7853981633974483);
    const auto quiet = sine(10000, 0.1, 0.001, 0.0);
    x.insert(x.end(), quiet.begin(), quiet.end());
    const auto loud = sine(4000, 0.31, 0.95, 0.5);
    x.insert(x.end(), loud.begin(), loud.end());
    EXPECT_NEAR(fineDb(x, 512), 20 * std::log10(0.95), 0.02);
    EXPECT_EQ(fineDb(x, 512), fineDb(x, 1));
    EXPECT_EQ(fineDb(x, 512), fineDb(loud, 512));
}

TEST(FinePeakMeter, RefusesWhatItCannotRead)
{
    FinePeakMeter meter;
    EXPECT_FALSE(meter.prepare(0));
    EXPECT_FALSE(meter.prepare(17));
    const float one = 1.0f;
    const float* p = &one;
    EXPECT_FALSE(meter.feed(&p, 1, 1)); // not prepared
    ASSERT_TRUE(meter.prepare(2));
    const float* two[2] = {&one, nullptr};
    EXPECT_FALSE(meter.feed(&p, 1, 1));   // another channel count
    EXPECT_FALSE(meter.feed(two, 2, 1));  // a missing channel
    EXPECT_FALSE(meter.feed(two, 2, -1)); // negative frames
    EXPECT_TRUE(meter.feed(two, 2, 0));
    EXPECT_EQ(meter.peak, 0.0);
}

} // namespace
