/*
 * Exercises the clipper both through clipFrames, which works directly on the frames it is given,
 * and through process, which runs blocks through the oversampler and delays them by the latency.
 * Depending on setParams it clips, only measures, or only delays. The counters and peaks build up
 * over calls until reset, so a test that feeds several blocks reads totals for all of them.
 */
#include "core/mastering/clipper/PeakClipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::PeakClipper;

PeakClipper prepared(std::int32_t channels = 2)
{
    PeakClipper c;
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(PeakClipper::prepare(c, 256, channels, 4, 64));
    return c;
}

TEST(PeakClipper, RefusesSettingsOutOfRange)
{
    PeakClipper c;
    EXPECT_FALSE(PeakClipper::prepare(c, 0, 2, 4, 64));
    EXPECT_FALSE(PeakClipper::prepare(c, 256, 0, 4, 64));
    EXPECT_FALSE(PeakClipper::prepare(c, 256, 2, 1, 64));
    EXPECT_FALSE(PeakClipper::prepare(c, 256, 2, 65, 64));
    EXPECT_FALSE(PeakClipper::prepare(c, 256, 2, 4, 3));
    EXPECT_FALSE(PeakClipper::prepare(c, 256, 2, 4, 1025));
    EXPECT_TRUE(PeakClipper::prepare(c, 256, 2, 4, 64));
    EXPECT_EQ(c.latency, 63);
}

TEST(PeakClipper, ScalesALinkedFrameOntoTheThreshold)
{
    PeakClipper c = prepared();
    PeakClipper::setParams(c, false, 0.0);
    EXPECT_EQ(c.thresholdLevel, 1.0f);
    std::vector<float> left = {1.5f, 0.5f, -31.622776f};
    std::vector<float> right = {-0.75f, std::numeric_limits<float>::quiet_NaN(), 1.0f};
    float* frames[2] = {left.data(), right.data()};
    PeakClipper::clipFrames(c, frames, 2, 2);
    EXPECT_EQ(left[0], 1.0f);
    // One gain, 1 / 1.5, is applied to the whole frame, so the quieter channel drops from -0.75 to
    // -0.5 and the balance between channels stays.
    EXPECT_EQ(right[0], -0.75f * (1.0f / 1.5f));
    // The NaN in the other channel must not count as a peak, so this frame is examined but not
    // clipped.
    EXPECT_EQ(left[1], 0.5f);
    EXPECT_EQ(c.examinedFrames, 2u);
    EXPECT_EQ(c.clippedFrames, 1u);
    EXPECT_NEAR(c.largestOvershoot, 3.5218, 1e-4);
    // 20 log10(1.5) is 3.52 dB, which falls in bin 35 at 0.1 dB per bin.
    EXPECT_EQ(c.overshootHistogram[35], 1u);
    EXPECT_EQ(c.largestPeak, 1.5f);

    // 30 dB over lands in the last bin.
    float* third[2] = {left.data() + 2, right.data() + 2};
    PeakClipper::clipFrames(c, third, 2, 1);
    EXPECT_EQ(c.overshootHistogram[127], 1u);
    EXPECT_NEAR(c.largestOvershoot, 30.0, 1e-5);
    EXPECT_NEAR(left[2], -1.0f, 1e-6f);
}

TEST(PeakClipper, WithoutThresholdItOnlyMeasures)
{
    PeakClipper c = prepared(1);
    // A NaN threshold means none is set: audio still passes and the peak is tracked, but frames
    // are not counted as examined.
    PeakClipper::setParams(c, false, std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(c.thresholdSet);
    std::vector<float> x(256, 0.0f);
    x[100] = 4.0f;
    float* p[1] = {x.data()};
    PeakClipper::process(c, p, 1, 256);
    EXPECT_EQ(c.examinedFrames, 0u);
    EXPECT_EQ(c.clippedFrames, 0u);
    EXPECT_GT(c.largestPeak, 3.5f);
    // The impulse comes back through the oversampler, delayed by its latency.
    EXPECT_GT(std::fabs(x[163]), 3.0f);
}

TEST(PeakClipper, ClipsOversampledPeaksOfALoudSine)
{
    PeakClipper c = prepared(1);
    PeakClipper::setParams(c, false, -6.0);
    std::vector<float> x(2048);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.3));
    for (std::size_t at = 0; at < x.size(); at += 256)
    {
        float* p[1] = {x.data() + at};
        PeakClipper::process(c, p, 1, 256);
    }
    // Frames are counted at the oversampled rate, four for each input frame.
    EXPECT_EQ(c.examinedFrames, 2048u * 4u);
    EXPECT_GT(c.clippedFrames, 0u);
    EXPECT_NEAR(c.largestOvershoot, 6.0, 0.2);
    float loudest = 0.0f;
    // The first samples are skipped to keep the start-up out of the result. The bound lies above
    // the threshold of about 0.501 because filtering back to the base rate can raise samples again
    // after clipping.
    for (std::size_t i = 512; i < x.size(); ++i)
        loudest = std::max(loudest, std::fabs(x[i]));
    EXPECT_LT(loudest, 0.58f);

    PeakClipper::reset(c);
    EXPECT_EQ(c.examinedFrames, 0u);
    EXPECT_EQ(c.largestPeak, 0.0f);
    // reset clears the measurements but keeps the settings.
    EXPECT_TRUE(c.thresholdSet);
}

TEST(PeakClipper, DelayOnlyDelaysByTheLatencyAndMeasuresNothing)
{
    PeakClipper c = prepared(2);
    // The threshold of -20 dB would clip this noise heavily, so exact equality below proves that
    // it is ignored.
    PeakClipper::setParams(c, true, -20.0);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    std::vector<std::vector<float>> input(2, std::vector<float>(1024));
    for (auto& ch : input)
        for (float& v : ch)
            v = noise(random);
    auto output = input;
    for (std::size_t at = 0; at < 1024; at += 256)
    {
        float* p[2] = {output[0].data() + at, output[1].data() + at};
        PeakClipper::process(c, p, 2, 256);
    }
    for (std::size_t ch = 0; ch < 2; ++ch)
        for (std::size_t k = 0; k < 1024; ++k)
            ASSERT_EQ(output[ch][k], k >= 63 ? input[ch][k - 63] : 0.0f) << ch << " " << k;
    EXPECT_EQ(c.examinedFrames, 0u);
    EXPECT_EQ(c.largestPeak, 0.0f);
}

} // namespace
