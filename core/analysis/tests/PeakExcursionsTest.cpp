#include "core/analysis/PeakExcursions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::PeakExcursions;

constexpr double kRate = 48000.0;

/** A prepared analysis at `thresholdDb` dBTP, fed `signal` on every channel in 1,000-frame
    pushes, then finished. */
PeakExcursions analyse(const std::vector<float>& signal, double thresholdDb, std::int32_t channels = 1,
                       std::int32_t capacity = 65536)
{
    PeakExcursions a;
    a.thresholdDbTp = thresholdDb;
    a.runCapacity = capacity;
    EXPECT_TRUE(a.prepare(channels, kRate));
    for (std::size_t at = 0; at < signal.size(); at += 1000)
    {
        const float* p[2] = {signal.data() + at, signal.data() + at};
        EXPECT_TRUE(a.push(p, channels, static_cast<std::int64_t>(std::min<std::size_t>(1000, signal.size() - at))));
    }
    EXPECT_TRUE(a.finish());
    return a;
}

std::vector<float> sine(double hz, double amplitude, std::size_t frames)
{
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate));
    return x;
}

TEST(PeakExcursions, SettingsBecomeInstantsAtTheRate)
{
    PeakExcursions a;
    a.thresholdDbTp = -6.0;
    ASSERT_TRUE(a.prepare(2, kRate));
    EXPECT_EQ(a.mergeSamples, 192);
    EXPECT_EQ(a.classBounds, (std::array<std::int64_t, 4>{96, 192, 384, 960}));
    EXPECT_NEAR(a.thresholdLinear, 0.501187, 1e-6);
    EXPECT_EQ(a.runs.size(), 65536u);
    EXPECT_EQ(a.firstNonFiniteAt, -1);
}

TEST(PeakExcursions, ASteadyToneAboveTheThresholdEveryHalfPeriodIsOneRun)
{
    // 1 kHz: the peaks come every 0.5 ms, inside the 1 ms merge gap.
    const std::size_t frames = 48000;
    const PeakExcursions a = analyse(sine(1000.0, 0.9, frames), -3.0);
    EXPECT_EQ(a.runCount, 1);
    EXPECT_EQ(a.measuredOs, 4 * static_cast<std::int64_t>(frames));
    EXPECT_EQ(a.samplesProcessed, static_cast<std::int64_t>(frames));
    EXPECT_GT(a.runs[0].length, 4 * static_cast<std::int64_t>(frames) - 400);
    // The tone lasts to the end: the run is closed by the finish.
    EXPECT_EQ(a.runs[0].openAtEnd, 1);
    EXPECT_NEAR(a.reconstructedPeak, 0.9, 1e-3);
    EXPECT_GT(a.localPeaks, 1900u);
    EXPECT_EQ(a.classCount[4], 1u);
}

TEST(PeakExcursions, ARunOfOneInstantIsInClassZeroAndTheFirstDurationBin)
{
    PeakExcursions a;
    a.thresholdDbTp = -1.5;
    ASSERT_TRUE(a.prepare(1, kRate));
    // A lone full-scale sample: its interpolated peak pokes just above -1.5 dBTP.
    std::vector<float> x(2000, 0.0f);
    x[1000] = 1.0f;
    const float* p[1] = {x.data()};
    ASSERT_TRUE(a.push(p, 1, 2000));
    ASSERT_TRUE(a.finish());
    ASSERT_GE(a.runCount, 1);
    // Whatever the impulse's shape, the shortest runs land in bin 0 at 48 kHz.
    EXPECT_EQ(a.durationHistogram[0] + a.durationHistogram[1], static_cast<std::uint64_t>(a.runCount));
    EXPECT_EQ(a.classCount[0], static_cast<std::uint64_t>(a.runCount));
}

TEST(PeakExcursions, SilenceHasNoRunsAndNoPeaks)
{
    const PeakExcursions a = analyse(std::vector<float>(10000, 0.0f), -1.0, 2);
    EXPECT_EQ(a.runCount, 0);
    EXPECT_EQ(a.localPeaks, 0u);
    EXPECT_EQ(a.measuredOs, 40000);
    EXPECT_EQ(a.nonFiniteSamples, 0u);
}

TEST(PeakExcursions, NonFiniteSamplesAreCountedAndMeasuredAsSilence)
{
    std::vector<float> x = sine(1000.0, 0.9, 20000);
    x[4321] = std::numeric_limits<float>::quiet_NaN();
    const PeakExcursions a = analyse(x, -3.0);
    EXPECT_EQ(a.nonFiniteSamples, 1u);
    EXPECT_EQ(a.firstNonFiniteAt, 4321);
    EXPECT_GT(a.runCount, 0);
    EXPECT_NEAR(a.samplePeak, 0.9, 1e-3);
}

TEST(PeakExcursions, ARunListOverCapacityKeepsEveryAggregate)
{
    // Clicks 2 ms apart: each one its own run.
    std::vector<float> x(96 * 60 + 500, 0.0f);
    for (std::size_t i = 100; i < x.size(); i += 96)
        x[i] = 0.99f;
    const PeakExcursions whole = analyse(x, -6.0);
    const PeakExcursions cut = analyse(x, -6.0, 1, 10);
    EXPECT_EQ(whole.runCount, 65);
    EXPECT_EQ(cut.runCount, 65);
    EXPECT_EQ(cut.runs.size(), 10u);
    EXPECT_EQ(cut.durationHistogram, whole.durationHistogram);
    EXPECT_EQ(cut.bandCount, whole.bandCount);
    EXPECT_EQ(cut.totalDose, whole.totalDose);
    EXPECT_EQ(cut.runs[9].start, whole.runs[9].start);
}

TEST(PeakExcursions, ChannelCountsIncludeTheWarmUpInstants)
{
    // A full-scale DC step: every instant from the first is above a -20 dBTP threshold once the
    // interpolator has risen, the warm-up ones included in the per-channel counts only.
    const PeakExcursions a = analyse(std::vector<float>(1000, 0.5f), -20.0, 2);
    EXPECT_EQ(a.aboveByChannel[0], a.aboveByChannel[1]);
    EXPECT_GT(a.aboveByChannel[0], static_cast<std::uint64_t>(a.aboveOs));
    EXPECT_LE(a.aboveByChannel[0] - static_cast<std::uint64_t>(a.aboveOs), 63u + 128u);
}

TEST(PeakExcursions, RefusalsChangeNothing)
{
    PeakExcursions a;
    const std::vector<float> x(10, 0.1f);
    const float* p[2] = {x.data(), x.data()};
    const float* missing[2] = {x.data(), nullptr};
    EXPECT_FALSE(a.push(p, 1, 10));
    EXPECT_FALSE(a.finish());
    a.thresholdDbTp = 201.0;
    EXPECT_FALSE(a.prepare(1, kRate));
    a.thresholdDbTp = 0.0;
    a.classBoundsMs = {0.5, 0.5, 2.0, 5.0};
    EXPECT_FALSE(a.prepare(1, kRate));
    a.classBoundsMs = {0.5, 1.0, 2.0, 5.0};
    EXPECT_FALSE(a.prepare(17, kRate));
    EXPECT_FALSE(a.prepare(1, 7999.0));
    a.mergeMs = std::nan("");
    EXPECT_FALSE(a.prepare(1, kRate));
    a.mergeMs = 1.0;
    ASSERT_TRUE(a.prepare(2, kRate));
    EXPECT_FALSE(a.push(nullptr, 2, 10));
    EXPECT_FALSE(a.push(missing, 2, 10));
    EXPECT_FALSE(a.push(p, 3, 10));
    EXPECT_FALSE(a.push(p, 2, -1));
    EXPECT_TRUE(a.push(p, 2, 10));
    EXPECT_FALSE(a.push(p, 1, 10));
    EXPECT_EQ(a.samplesProcessed, 10);
    EXPECT_TRUE(a.finish());
    EXPECT_FALSE(a.push(p, 2, 10));
    EXPECT_TRUE(a.finish());
}

} // namespace
