/*
 * Feeds a sliding power spectrum one sample frame at a time and checks when it yields a spectrum,
 * which channels are valid in it and whether the powers are right. The order and hop are set
 * before prepare, which sets up a window of 2^order samples. push then returns true on a sample
 * that completes a frame, and the frame bounds, validity flags and power rows describe that frame.
 * The power tests work out the same total in the time domain and compare.
 */
#include "core/dsp/SlidingWindowPower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::dsp::SlidingSpectrum;

SlidingSpectrum prepared(std::int32_t order, std::int32_t hop, std::int32_t channels, double rate = 48000.0)
{
    SlidingSpectrum s;
    s.order = order;
    s.hopSetting = hop;
    // A non-fatal check, because ASSERT_TRUE contains a plain return and cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(s.prepare(channels, rate));
    return s;
}

// The weighted one-sided sum of a channel's row: its total power as the owners read it.
double oneSidedSum(const SlidingSpectrum& s, std::int32_t c)
{
    // The spectrum of a real signal mirrors itself, so an inner bin stands for two while the first
    // and last have no partner. For 16 samples the 9 bins count as 1 + 2 x 7 + 1 = 16.
    const double* p = s.powerRow(c);
    double sum = p[0] + p[s.bins - 1];
    for (std::int32_t k = 1; k < s.bins - 1; ++k)
        sum += 2.0 * p[k];
    return sum;
}

TEST(SlidingSpectrum, RefusesBadGeometryAndRate)
{
    struct Case
    {
        std::int32_t order, hop, channels;
        double rate;
        bool ok;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {4, 0, 1, 48000.0, true},   {22, 0, 1, 48000.0, true}, {4, 0, 16, 48000.0, true}, {3, 0, 1, 48000.0, false},
        {23, 0, 1, 48000.0, false}, {4, 16, 1, 48000.0, true},  {4, 17, 1, 48000.0, false},
        {4, -1, 1, 48000.0, false}, {4, 1, 1, 48000.0, true},   {4, 0, 0, 48000.0, false},
        {4, 0, 17, 48000.0, false}, {4, 0, 1, 0.0, false},      {4, 0, 1, -1.0, false},
        {4, 0, 1, nan, false},      {4, 0, 1, INFINITY, false},
    };
    for (const auto& c : cases)
    {
        SlidingSpectrum s;
        // Set beforehand so that a refused prepare has to clear it.
        s.ready = true;
        s.order = c.order;
        s.hopSetting = c.hop;
        EXPECT_EQ(s.prepare(c.channels, c.rate), c.ok) << c.order << " " << c.hop << " " << c.channels << " " << c.rate;
        EXPECT_EQ(s.ready, c.ok);
    }
    // A hop setting of 0 stands for half the window. The invalid count starts at the full 16, so a
    // channel needs a whole window of good samples before it is valid.
    const SlidingSpectrum half = prepared(4, 0, 1);
    EXPECT_EQ(half.hop, 8);
    EXPECT_EQ(half.bins, 9);
    EXPECT_EQ(half.windowSamples, 16);
    EXPECT_EQ(half.invalidCount[0], 16);
}

TEST(SlidingSpectrum, PeriodicHannWindowAndItsSums)
{
    const SlidingSpectrum s = prepared(6, 0, 1);
    EXPECT_EQ(s.window[0], 0.0);
    EXPECT_EQ(s.window[32], 1.0);
    for (std::size_t n = 1; n < 64; ++n)
    {
        EXPECT_NEAR(s.window[n], 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / 64.0), 1e-15);
        EXPECT_EQ(s.window[n], s.window[64 - n]);
    }
    // For a periodic Hann window of N samples the sums are N / 2 and 3N / 8, here with N = 64.
    EXPECT_NEAR(s.windowSum, 32.0, 1e-12);
    EXPECT_NEAR(s.windowPowerSum, 24.0, 1e-12);
}

TEST(SlidingSpectrum, FramesAreTakenAtTheWindowLengthAndThenEveryHop)
{
    SlidingSpectrum s = prepared(5, 0, 1);
    const float zero = 0.0f;
    std::vector<std::int64_t> taken;
    for (int i = 0; i < 100; ++i)
        if (s.push(&zero, 1))
        {
            taken.push_back(s.pushed);
            EXPECT_EQ(s.frameIndex, static_cast<std::int64_t>(taken.size()) - 1);
            EXPECT_EQ(s.frameStart, s.pushed - 32);
            EXPECT_EQ(s.frameEnd, s.pushed);
        }
    EXPECT_EQ(taken, (std::vector<std::int64_t>{32, 48, 64, 80, 96}));

    // A finished instance refuses samples without counting them, until reset starts it over.
    s.finished = true;
    EXPECT_FALSE(s.push(&zero, 1));
    EXPECT_EQ(s.pushed, 100);
    s.reset();
    EXPECT_EQ(s.pushed, 0);
    EXPECT_EQ(s.frameIndex, -1);
    EXPECT_FALSE(s.finished);
    EXPECT_EQ(s.invalidCount[0], 32);

    SlidingSpectrum unprepared;
    EXPECT_FALSE(unprepared.push(&zero, 1));
}

TEST(SlidingSpectrum, ANonFiniteSampleInvalidatesOnlyItsChannelsWindows)
{
    SlidingSpectrum s = prepared(5, 4, 2);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const std::int64_t bad = 40;
    for (std::int64_t i = 0; i < 200; ++i)
    {
        float frame[2] = {noise(rng), noise(rng)};
        if (i == bad)
            frame[0] = std::numeric_limits<float>::quiet_NaN();
        if (!s.push(frame, 2))
            continue;
        // The bounds are half-open. The frame ending at 40 stops just short of the bad sample,
        // those ending at 44 to 72 contain it, and the one ending at 76 starts at 44 and is valid
        // again.
        const bool covers = s.frameStart <= bad && bad < s.frameEnd;
        EXPECT_EQ(s.frameValid[0], !covers) << "frame ending at " << s.frameEnd;
        EXPECT_TRUE(s.frameValid[1]);
        EXPECT_GT(oneSidedSum(s, 1), 0.0);
        if (covers)
            for (std::int32_t k = 0; k < s.bins; ++k)
                ASSERT_EQ(s.powerRow(0)[k], 0.0);
        else
            EXPECT_GT(oneSidedSum(s, 0), 0.0);
    }
    EXPECT_EQ(s.invalidCount[0], 0);
}

TEST(SlidingSpectrum, AnAbsentChannelIsFlaggedEverywhere)
{
    SlidingSpectrum s = prepared(4, 0, 2);
    const float frame[1] = {0.25f};
    int frames = 0;
    for (int i = 0; i < 64; ++i)
        if (s.push(frame, 1))
        {
            ++frames;
            EXPECT_TRUE(s.frameValid[0]);
            EXPECT_FALSE(s.frameValid[1]);
        }
    // Frames complete at 16, 24 and so on up to 64, which makes (64 - 16) / 8 + 1 = 7.
    EXPECT_EQ(frames, 7);
    EXPECT_EQ(s.invalidCount[1], 16);
}

TEST(SlidingSpectrum, ASineOnABinFillsOnlyItsNeighboursAndPowersAddUp)
{
    const std::int32_t order = 10;
    const double n = 1024.0;
    // A Hann window spreads a sine on bin k over k - 1 to k + 1. Bins 0 and 511 push that spread
    // against the ends of the row, whose last bin is 512.
    for (const int k : {0, 5, 100, 511})
    {
        SlidingSpectrum s = prepared(order, 0, 1);
        for (int i = 0; i < 1024; ++i)
        {
            // k = 0 stands for a constant input.
            const auto x = static_cast<float>(k == 0 ? 0.75 : 0.75 * std::sin(2.0 * M_PI * k * i / n + 0.3));
            s.push(&x, 1);
        }
        ASSERT_EQ(s.frameIndex, 0);
        const double total = oneSidedSum(s, 0);
        for (std::int32_t b = 0; b < s.bins; ++b)
            if (b < k - 1 || b > k + 1)
                EXPECT_LT(s.powerRow(0)[b], 1e-12 * total) << "bin " << b << " of a sine on " << k;

        // Parseval: the windowed mean square over the window's mean square.
        double windowed = 0.0;
        // Exactly one window has been pushed, so the ring is still in time order and lines up with
        // the window.
        for (int i = 0; i < 1024; ++i)
        {
            const double v = static_cast<double>(s.ring[static_cast<std::size_t>(i)]) * s.window[static_cast<std::size_t>(i)];
            windowed += v * v;
        }
        EXPECT_NEAR(total, windowed / s.windowPowerSum, 1e-12 * total);
    }
}

TEST(SlidingSpectrum, ParsevalHoldsForNoiseOnARingThatHasWrapped)
{
    SlidingSpectrum s = prepared(8, 96, 1);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> history;
    // Frames end at 256, 352, 448 and 544, so the fourth falls on the last push and starts at
    // sample 288.
    for (int i = 0; i < 256 + 96 * 3; ++i)
    {
        const float x = noise(rng);
        history.push_back(x);
        if (s.push(&x, 1) && s.frameIndex == 3)
        {
            double windowed = 0.0;
            for (std::size_t j = 0; j < 256; ++j)
            {
                const double v = static_cast<double>(history[static_cast<std::size_t>(s.frameStart) + j]) * s.window[j];
                windowed += v * v;
            }
            EXPECT_NEAR(oneSidedSum(s, 0), windowed / s.windowPowerSum, 1e-12 * windowed);
        }
    }
    // Without this the test would also pass if the fourth frame never came and nothing was
    // compared.
    EXPECT_EQ(s.frameIndex, 3);
}

} // namespace
