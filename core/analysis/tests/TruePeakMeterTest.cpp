/*
 * Checks TruePeakMeter, which keeps the largest sample magnitude and the largest interpolated
 * magnitude over its channels. Frames pass through an interpolation filter that holds back its
 * newest output, so a peak at the end of a feed shows only after more frames, a drop in channel
 * count or flush(). The tests prepare a meter, feed it, usually flush it, and compare the maxima
 * with values known from the signal or from a separate oversampler.
 */
#include "core/analysis/TruePeakMeter.h"
#include "core/dsp/PolyphaseOversampler.h"
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::analysis::TruePeakMeter;

// The samples + + - - are those of a sine at a quarter of the sample rate, taken 45 degrees off
// its peaks. Its true peak is level * sqrt(2): 0.7071 gives about 1.0.
std::vector<float> quarterRatePattern(std::size_t frames, float level)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = (i % 4 < 2) ? level : -level;
    return v;
}

bool feedOne(TruePeakMeter& meter, const std::vector<float>& x)
{
    const float* p = x.data();
    return meter.feed(&p, 1, static_cast<std::int32_t>(x.size()));
}

TEST(TruePeakMeter, QuarterRateSineOffItsPeaksReadsItsTruePeak)
{
    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 1, 48000.0));
    // 4800 frames exceed the prepared block of 1024; feed() has to accept that and split the work
    // itself.
    ASSERT_TRUE(feedOne(meter, quarterRatePattern(4800, 0.7071f)));
    meter.flush();
    EXPECT_EQ(meter.samplePeak, static_cast<double>(0.7071f));
    EXPECT_NEAR(meter.truePeak, 1.0, 0.01);
}

TEST(TruePeakMeter, FullScaleQuarterRateSineAt45DegreesReadsPlus3dBTP)
{
    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 2, 44100.0));
    const auto x = quarterRatePattern(44100, 1.0f);
    const float* p[2] = {x.data(), x.data()};
    ASSERT_TRUE(meter.feed(p, 2, static_cast<std::int32_t>(x.size())));
    meter.flush();
    EXPECT_EQ(meter.samplePeak, 1.0);
    // A peak of sqrt(2) is 20 * log10(1.41421) = 3.0103 dB above full scale.
    EXPECT_NEAR(20.0 * std::log10(meter.truePeak), 3.0103, 0.05);
}

TEST(TruePeakMeter, PrepareRefusesBadArguments)
{
    const struct
    {
        std::int32_t block;
        std::int32_t channels;
        double rate;
        bool ok;
    } cases[] = {
        {1024, 1, 48000.0, true},
        {1, 16, 1.0, true},
        {1024, 1, 0.0, false},
        {1024, 1, -44100.0, false},
        {1024, 1, std::numeric_limits<double>::infinity(), false},
        {1024, 1, std::numeric_limits<double>::quiet_NaN(), false},
        {1024, 17, 48000.0, false},
        {1024, 0, 48000.0, false},
        {0, 2, 48000.0, false},
    };
    for (const auto& c : cases)
    {
        TruePeakMeter meter;
        // Starting from a prepared meter shows that a refused prepare() clears `prepared` and does
        // not leave the earlier setup in force.
        ASSERT_TRUE(meter.prepare(64, 2, 48000.0));
        EXPECT_EQ(meter.prepare(c.block, c.channels, c.rate), c.ok)
            << c.block << " " << c.channels << " " << c.rate;
        EXPECT_EQ(meter.prepared, c.ok);
    }
}

TEST(TruePeakMeter, FeedArgumentRules)
{
    TruePeakMeter unprepared;
    const float one = 1.0f;
    const float* ok = &one;
    EXPECT_FALSE(unprepared.feed(&ok, 1, 1));

    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 2, 48000.0));
    // With zero frames there is nothing to read, so a null pointer is accepted.
    EXPECT_TRUE(meter.feed(nullptr, 2, 0));
    EXPECT_FALSE(meter.feed(nullptr, 1, 1));
    const float* nullChannel[2] = {ok, nullptr};
    // The first channel is valid and holds 1.0. samplePeak still being 0 below shows that the
    // channel pointers are checked before samples are taken in.
    EXPECT_FALSE(meter.feed(nullChannel, 2, 1));
    EXPECT_FALSE(meter.feed(&ok, -1, 1));
    EXPECT_FALSE(meter.feed(&ok, 1, -1));
    const float* three[3] = {ok, ok, ok};
    EXPECT_FALSE(meter.feed(three, 3, 1));
    EXPECT_EQ(meter.samplePeak, 0.0);
    EXPECT_EQ(meter.truePeak, 0.0);
    EXPECT_TRUE(meter.feed(&ok, 1, 1));
    EXPECT_EQ(meter.samplePeak, 1.0);
}

// Two adjacent full-scale samples at the very end of a feed: the overshoot between them only
// leaves the filter once more frames (or a drain) follow.
std::vector<float> endingInPeakPair(std::size_t frames)
{
    // Needs at least 2 frames, as the pair is placed by counting back from the end.
    std::vector<float> v(frames, 0.0f);
    v[frames - 2] = 1.0f;
    v[frames - 1] = 1.0f;
    return v;
}

TEST(TruePeakMeter, FewerChannelsDrainTheDroppedChannelsFirst)
{
    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 2, 48000.0));
    const std::vector<float> silent(256, 0.0f);
    const auto peaky = endingInPeakPair(256);
    // The first channel is silent, so a rise in truePeak after the second feed can only come from
    // what the dropped channel still held in the filter.
    const float* both[2] = {silent.data(), peaky.data()};
    ASSERT_TRUE(meter.feed(both, 2, 256));
    EXPECT_EQ(meter.activeChannels, 2);
    const double beforeDrain = meter.truePeak;
    EXPECT_LT(beforeDrain, 1.05);
    ASSERT_TRUE(feedOne(meter, silent));
    EXPECT_EQ(meter.activeChannels, 1);
    EXPECT_GT(meter.truePeak, 1.05);
}

TEST(TruePeakMeter, FlushDrainsEveryPreparedChannel)
{
    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 2, 48000.0));
    const std::vector<float> silent(256, 0.0f);
    const auto peaky = endingInPeakPair(256);
    const float* both[2] = {silent.data(), peaky.data()};
    ASSERT_TRUE(meter.feed(both, 2, 256));
    const double beforeFlush = meter.truePeak;
    meter.flush();
    // samplePeak was already 1.0 after the feed; only the interpolated value between the last two
    // samples was still to come.
    EXPECT_GT(meter.truePeak, beforeFlush + 0.05);
    EXPECT_EQ(meter.samplePeak, 1.0);
}

TEST(TruePeakMeter, NanNeverEntersAMaximum)
{
    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 1, 48000.0));
    auto x = quarterRatePattern(2000, 0.25f);
    // Inside the filter's history a NaN would spoil each output that overlaps it, so the later
    // checks cover its neighbours as well as the sample itself.
    x[1000] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(feedOne(meter, x));
    meter.flush();
    EXPECT_EQ(meter.samplePeak, 0.25);
    EXPECT_TRUE(std::isfinite(meter.truePeak));
    EXPECT_NEAR(meter.truePeak, 0.25 * std::sqrt(2.0), 0.01);

    TruePeakMeter onlyNan;
    ASSERT_TRUE(onlyNan.prepare(1024, 1, 48000.0));
    ASSERT_TRUE(feedOne(onlyNan, std::vector<float>(10, std::numeric_limits<float>::quiet_NaN())));
    onlyNan.flush();
    // With no usable sample the maxima keep their starting value of 0.
    EXPECT_EQ(onlyNan.samplePeak, 0.0);
    EXPECT_EQ(onlyNan.truePeak, 0.0);
}

TEST(TruePeakMeter, BlockSizeDoesNotChangeTheMaxima)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> left(5000), right(5000);
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        left[i] = dist(rng);
        right[i] = 0.5f * dist(rng);
    }
    // The lambda returns a value, so it uses EXPECT: ASSERT works only in functions returning
    // void.
    auto run = [&](std::int32_t block) {
        TruePeakMeter meter;
        EXPECT_TRUE(meter.prepare(block, 2, 44100.0));
        for (std::int32_t start = 0; start < 5000; start += block)
        {
            // The last feed takes what is left: blocks of 1024 end with 904 frames, blocks of 3
            // with 2.
            const std::int32_t n = std::min(block, 5000 - start);
            const float* p[2] = {left.data() + start, right.data() + start};
            EXPECT_TRUE(meter.feed(p, 2, n));
        }
        meter.flush();
        return std::pair(meter.truePeak, meter.samplePeak);
    };
    const auto whole = run(5000);
    // The pairs are compared for exact equality, so block edges may not alter even the rounding of
    // the interpolation.
    for (std::int32_t block : {1, 3, 1000, 1024, 1025})
        EXPECT_EQ(run(block), whole) << block;
    // Guards the test itself: if no interpolated value beat the samples, the comparison would say
    // little about the filter.
    EXPECT_GT(whole.first, whole.second);
}

// The meter skips interpolating passages too quiet to raise its maximum; the maxima must be
// exactly those of interpolating everything. The programme has loud noise, quiet passages, a
// loud sample right before a block edge and a late overshoot between two samples.
TEST(TruePeakMeter, QuietPassagesGiveTheSameMaximaAsFullInterpolation)
{
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x;
    auto add = [&](std::size_t n, float level) {
        for (std::size_t i = 0; i < n; ++i)
            x.push_back(level * dist(rng));
    };
    add(2048, 1.0f);
    add(8192, 0.2f);
    // Index 4095 lies in the quiet 0.2 passage, just before the edge of the 1024 and 4096 blocks.
    // The interpolation around it reaches into the next block, which must not be skipped on its
    // own low level.
    x[4095] = 0.98f;
    add(6000, 0.55f);
    x.push_back(1.2f);
    x.push_back(1.2f);
    add(9000, 0.3f);
    x.push_back(1.25f);
    x.push_back(-1.25f);
    x.push_back(1.25f);
    add(3000, 0.05f);
    const auto frames = static_cast<std::int32_t>(x.size());

    korvane::dsp::PolyphaseOversampler reference;
    ASSERT_TRUE(korvane::dsp::PolyphaseOversampler::prepare(reference, 4, 1, 32));
    auto padded = x;
    // The 32 zeros push the end of the signal out of the reference filter, as flush() does for the
    // meter.
    padded.resize(x.size() + 32, 0.0f);
    std::vector<float> up(padded.size() * 4);
    const float* src = padded.data();
    float* dst = up.data();
    korvane::dsp::PolyphaseOversampler::up(reference, &src, 1, static_cast<std::int32_t>(padded.size()), &dst);
    float expected = 0.0f;
    for (float v : up)
        expected = std::max(expected, std::fabs(v));
    // The true peak covers the samples themselves too, so the reference takes the larger of both
    // sets.
    for (float v : x)
        expected = std::max(expected, std::fabs(v));

    for (std::int32_t block : {frames, 1, 7, 1000, 1024, 4096})
    {
        TruePeakMeter meter;
        ASSERT_TRUE(meter.prepare(block, 1, 48000.0));
        for (std::int32_t s = 0; s < frames; s += block)
        {
            const float* p = x.data() + s;
            ASSERT_TRUE(meter.feed(&p, 1, std::min(block, frames - s)));
        }
        meter.flush();
        EXPECT_EQ(meter.truePeak, static_cast<double>(expected)) << block;
        // 1.25 is exact in binary, so the sample peak can be compared without a tolerance.
        EXPECT_EQ(meter.samplePeak, 1.25);
    }
    // Above the largest sample of 1.25, so the maximum comes from between samples, where a wrongly
    // skipped passage would be noticed.
    EXPECT_GT(expected, 1.3f);
}

TEST(TruePeakMeter, ResetReturnsToThePreparedState)
{
    TruePeakMeter meter;
    ASSERT_TRUE(meter.prepare(1024, 1, 48000.0));
    // The pair leaves its overshoot waiting in the filter. The flush after reset() reads 0 only if
    // reset() clears that history along with the maxima.
    const auto peaky = endingInPeakPair(64);
    ASSERT_TRUE(feedOne(meter, peaky));
    meter.reset();
    EXPECT_EQ(meter.truePeak, 0.0);
    EXPECT_EQ(meter.samplePeak, 0.0);
    EXPECT_EQ(meter.activeChannels, 0);
    meter.flush();
    EXPECT_EQ(meter.truePeak, 0.0);
}

} // namespace
