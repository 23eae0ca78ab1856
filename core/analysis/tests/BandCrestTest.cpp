#include "core/analysis/BandCrest.h"
#include "core/math/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using korvane::analysis::BandCrest;

constexpr double kRate = 48000.0;
constexpr std::int32_t kHop = 4800;

std::vector<float> sine(double hz, double amplitude, std::int32_t frames)
{
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (std::int32_t i = 0; i < frames; ++i)
        x[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * i / kRate));
    return x;
}

/** Feeds `signal` to every one of `channels` channels in blocks of `block` frames. */
void feedAll(BandCrest& crest, const std::vector<float>& signal, std::int32_t channels,
             std::int32_t block)
{
    const auto frames = static_cast<std::int32_t>(signal.size());
    for (std::int32_t at = 0; at < frames; at += block)
    {
        std::vector<const float*> ptrs(static_cast<std::size_t>(channels), signal.data() + at);
        ASSERT_TRUE(crest.feed(ptrs.data(), channels, std::min(block, frames - at)));
    }
}

TEST(BandCrest, ShortProgrammeGivesOneRecordAndOnePlainHopAtFinish)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(2, 100, kRate));
    const std::vector<float> x = sine(1000.0, 0.5, 100);
    feedAll(crest, x, 2, 100);
    EXPECT_EQ(crest.recordsStored, 0u);
    EXPECT_EQ(crest.plainHopsStored, 0u);
    crest.finish();
    EXPECT_EQ(crest.recordsStored, 1u);
    EXPECT_EQ(crest.plainHopsStored, 1u);
    EXPECT_EQ(crest.framesFed, 100u);
    EXPECT_EQ(crest.bankCounted, 400);
    // All 400 fed positions and the 128 drained ones enter the only record, per channel.
    EXPECT_EQ(crest.recordCounts[0], 2 * (400 + 128));
    EXPECT_NEAR(crest.plainPeaks[0], 0.5, 1e-3);
}

TEST(BandCrest, WholeHopsCloseOnTheGridAndTheTailIsDiscarded)
{
    BandCrest crest;
    const std::int32_t frames = 3 * kHop;
    ASSERT_TRUE(crest.prepare(1, frames, kRate));
    EXPECT_EQ(crest.hopFrames, kHop);
    EXPECT_EQ(crest.capacity, 4u);
    feedAll(crest, sine(1000.0, 0.5, frames), 1, 777);
    crest.finish();
    EXPECT_EQ(crest.recordsStored, 3u);
    EXPECT_EQ(crest.recordsDropped, 0u);
    EXPECT_EQ(crest.plainHopsStored, 3u);
    EXPECT_EQ(crest.bankCounted, 4 * frames);
    // The first record holds the 63 warm-up positions on top of its hop.
    EXPECT_EQ(crest.recordCounts[0], 4 * kHop + 63);
    EXPECT_EQ(crest.recordCounts[1], 4 * kHop);
    EXPECT_EQ(crest.recordCounts[2], 4 * kHop);
    for (int h = 0; h < 3; ++h)
        EXPECT_NEAR(crest.plainMeanSquares[static_cast<std::size_t>(h)], 0.125, 1e-4) << h;
}

TEST(BandCrest, SineInsideBandTwoStaysInBandTwo)
{
    BandCrest crest;
    const std::int32_t frames = 4 * kHop;
    ASSERT_TRUE(crest.prepare(2, frames, kRate));
    feedAll(crest, sine(700.0, 1.0, frames), 2, 1024);
    crest.finish();
    ASSERT_EQ(crest.recordsStored, 4u);
    for (std::size_t h = 1; h < 4; ++h)
    {
        const double* r = crest.records.data() + 10 * h;
        const double samples = static_cast<double>(crest.recordCounts[h]);
        EXPECT_NEAR(r[2], 1.0, 0.03) << h;
        EXPECT_NEAR(r[3] / samples, 0.5, 0.02) << h;
        EXPECT_LT(r[0], 0.05) << h;
        EXPECT_LT(r[6], 0.01) << h;
        EXPECT_LT(r[1] / samples, 1e-3) << h;
        EXPECT_LT(r[7] / samples, 1e-5) << h;
        EXPECT_NEAR(r[8], 1.0, 0.01) << h;
        EXPECT_NEAR(r[9] / samples, 0.5, 0.01) << h;
    }
    EXPECT_EQ(crest.nonFiniteBandValues, 0u);
}

TEST(BandCrest, BlockSizesDoNotChangeTheResult)
{
    const std::int32_t frames = 2 * kHop + 1234;
    std::vector<float> x = sine(3000.0, 0.7, frames);
    for (std::int32_t i = 0; i < frames; i += 97)
        x[static_cast<std::size_t>(i)] = -0.9f;
    BandCrest whole, pieces;
    ASSERT_TRUE(whole.prepare(2, frames, kRate));
    ASSERT_TRUE(pieces.prepare(2, frames, kRate));
    feedAll(whole, x, 2, frames);
    feedAll(pieces, x, 2, 333);
    whole.finish();
    pieces.finish();
    ASSERT_EQ(whole.recordsStored, 3u);
    ASSERT_EQ(pieces.recordsStored, 3u);
    for (std::size_t i = 0; i < 30; ++i)
        EXPECT_EQ(whole.records[i], pieces.records[i]) << i;
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(whole.plainPeaks[i], pieces.plainPeaks[i]);
        EXPECT_EQ(whole.plainMeanSquares[i], pieces.plainMeanSquares[i]);
    }
}

TEST(BandCrest, NonFiniteSamplesAreCountedAndKeptOutOfTheBands)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(1, kHop, kRate));
    std::vector<float> x = sine(200.0, 0.5, kHop);
    x[1234] = std::numeric_limits<float>::quiet_NaN();
    x[2000] = std::numeric_limits<float>::infinity();
    feedAll(crest, x, 1, 1000);
    crest.finish();
    EXPECT_EQ(crest.nonFiniteSamples, 2u);
    EXPECT_EQ(crest.firstNonFiniteFrame, 1234);
    EXPECT_EQ(crest.nonFiniteBandValues, 0u);
    ASSERT_GE(crest.recordsStored, 1u);
    for (std::size_t i = 0; i < 10 * crest.recordsStored; ++i)
        EXPECT_TRUE(std::isfinite(crest.records[i])) << i;
    EXPECT_TRUE(std::isfinite(crest.plainMeanSquares[0]));
    EXPECT_NEAR(crest.plainPeaks[0], 0.5, 1e-3);
}

TEST(BandCrest, DroppedChannelIsClearedWithoutDraining)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(2, 4 * kHop, kRate));
    feedAll(crest, sine(100.0, 0.9, 2000), 2, 2000);
    bool anyState = false;
    for (const auto& edge : crest.sections)
        for (const auto& s : edge.sections)
            anyState = anyState || s.ic1[1] != 0.0f || s.ic2[1] != 0.0f;
    ASSERT_TRUE(anyState);
    const std::int64_t samplesBefore = crest.bankSamples;
    feedAll(crest, sine(100.0, 0.9, 100), 1, 100);
    for (const auto& edge : crest.sections)
        for (const auto& s : edge.sections)
        {
            EXPECT_EQ(s.ic1[1], 0.0f);
            EXPECT_EQ(s.ic2[1], 0.0f);
        }
    // Nothing of the second channel was drained into the record: one channel's 400 positions.
    EXPECT_EQ(crest.bankSamples, samplesBefore + 400);
    EXPECT_EQ(crest.activeChannels, 1);
    EXPECT_EQ(crest.maxChannels, 2);
    EXPECT_EQ(crest.partialChannelFrames, 100u);
}

TEST(BandCrest, RecordsBeyondCapacityAreCounted)
{
    BandCrest crest;
    ASSERT_TRUE(crest.prepare(1, kHop, kRate)); // room for two records
    feedAll(crest, sine(500.0, 0.5, 4 * kHop), 1, 1024);
    crest.finish();
    EXPECT_EQ(crest.recordsStored, 2u);
    EXPECT_EQ(crest.recordsDropped, 2u);
    EXPECT_EQ(crest.plainHopsStored, 4u);
}

TEST(BandCrest, LifecycleRefusals)
{
    BandCrest crest;
    const float sample = 0.0f;
    const float* ptr = &sample;
    EXPECT_FALSE(crest.feed(&ptr, 1, 1));
    crest.finish();
    EXPECT_FALSE(crest.finished);

    crest.params.blockHops = 65;
    EXPECT_FALSE(crest.prepare(1, 100, kRate));
    EXPECT_FALSE(crest.prepared);
    crest.params.blockHops = 4;
    EXPECT_FALSE(crest.prepare(17, 100, kRate));
    EXPECT_FALSE(crest.prepare(-1, 100, kRate));
    ASSERT_TRUE(crest.prepare(1, 100, kRate));
    EXPECT_EQ(crest.floorPower, korvane::math::exp10(-7.0));
    EXPECT_EQ(crest.bandSharePower, korvane::math::exp10(-4.0));

    EXPECT_FALSE(crest.feed(&ptr, 2, 1));
    EXPECT_FALSE(crest.feed(&ptr, -1, 1));
    EXPECT_FALSE(crest.feed(&ptr, 1, -1));
    EXPECT_FALSE(crest.feed(nullptr, 1, 1));
    const float* nullChannel = nullptr;
    EXPECT_FALSE(crest.feed(&nullChannel, 1, 1));
    EXPECT_TRUE(crest.feed(nullptr, 1, 0));
    EXPECT_EQ(crest.framesFed, 0u);
    ASSERT_TRUE(crest.feed(&ptr, 1, 1));

    crest.finish();
    EXPECT_TRUE(crest.finished);
    const std::uint64_t records = crest.recordsStored;
    crest.finish();
    EXPECT_EQ(crest.recordsStored, records);
    EXPECT_FALSE(crest.feed(&ptr, 1, 1));

    // A new prepare starts over and reuses the arrays.
    ASSERT_TRUE(crest.prepare(1, 100, kRate));
    EXPECT_FALSE(crest.finished);
    EXPECT_EQ(crest.recordsStored, 0u);
    EXPECT_EQ(crest.firstNonFiniteFrame, -1);
}

} // namespace
