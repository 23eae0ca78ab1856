/*
 * Pins the numeric behaviour of WaveColumnMeter, which turns left and right samples into running
 * statistics for left, right, mid and side. The first tests prepare a meter, feed it short signals
 * and read its public fields, often with exact equality, so even a reordered floating-point
 * expression can fail them. The last test holds the batch path addFrames against addFrame as the
 * reference and compares the bits of both meters after every batch.
 */
#include "core/dsp/WaveColumnMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using korvane::dsp::WaveColumnMeter;

namespace {

// Compares bytes, so 0.0 and -0.0 count as different and a NaN matches a NaN of the same bits;
// comparing the values with == would give the opposite answer in both cases.
bool sameStats(const WaveColumnMeter::Stats& a, const WaveColumnMeter::Stats& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(WaveColumnMeter, PrepareDerivesCoefficientsAndFoldInterval)
{
    struct Case { std::uint32_t rate; std::uint32_t fold; };
    // The fold interval fits rate / 8000 rounded to a whole number: 44100 / 8000 is about 5.51 and
    // gives 6, as 48000 does.
    for (const Case c : {Case{44100, 6}, Case{48000, 6}, Case{8000, 1}, Case{96000, 12}, Case{768000, 96}})
    {
        WaveColumnMeter m;
        m.prepare(c.rate, 2);
        EXPECT_EQ(m.foldInterval, c.fold) << c.rate;
        const double r = c.rate;
        // Both coefficients have the form w / (rate + w); at 48000 the low one is about 0.032 and
        // the mid one about 0.247, so the mid filter follows its input faster.
        EXPECT_EQ(m.lowCoefficient, 1570.7963267948965 / (r + 1570.7963267948965));
        EXPECT_EQ(m.midCoefficient, 15707.963267948966 / (r + 15707.963267948966));
        EXPECT_EQ(m.channels, 2);
    }
    WaveColumnMeter mono;
    mono.prepare(48000, 3);
    EXPECT_EQ(mono.channels, 1);
}

// At 8000 the fold interval is 1, so each frame is a whole window and its mean is the sample
// itself. The envelope takes the magnitude, here 0.7 from -0.7, while min and max keep the sign.
TEST(WaveColumnMeter, AtEightKilohertzTheEnvelopeIsTheLargestMagnitude)
{
    WaveColumnMeter m;
    m.prepare(8000, 2);
    const double samples[] = {0.1, -0.7, 0.3, 0.65, -0.2};
    for (double s : samples)
        m.addFrame(s, 0.0);
    EXPECT_EQ(m.stats[WaveColumnMeter::left].envelope, 0.7);
    EXPECT_EQ(m.stats[WaveColumnMeter::left].min, -0.7);
    EXPECT_EQ(m.stats[WaveColumnMeter::left].max, 0.65);
    EXPECT_EQ(m.stats[WaveColumnMeter::left].count, 5);
    EXPECT_EQ(m.stats[WaveColumnMeter::right].envelope, 0.0);
    EXPECT_EQ(m.frames, 5u);
}

// The mean is taken with signs and its magnitude afterwards: three 1s and three -1s cancel to 0
// although every sample is at full level. The second window gives (5 * 0.5 + 0.2) / 6 = 0.45,
// which becomes the envelope.
TEST(WaveColumnMeter, EnvelopeIsTheLargestWindowMean)
{
    WaveColumnMeter m;
    m.prepare(48000, 1); // windows of 6 frames
    const double samples[] = {1, 1, 1, -1, -1, -1, /* mean 0 */ 0.5, 0.5, 0.5, 0.5, 0.5, 0.2 /* mean 0.45 */, 0.9};
    for (double s : samples)
        m.addFrame(s, 0.0);
    // The unfinished window holding 0.9 is not folded yet.
    EXPECT_DOUBLE_EQ(m.stats[WaveColumnMeter::left].envelope, 0.45);
    EXPECT_EQ(m.meanCounts[WaveColumnMeter::left], 1u);
    EXPECT_EQ(m.meanSums[WaveColumnMeter::left], 0.9);
}

// With one channel mid is the left signal itself, bit for bit, and not the half sum of left and a
// silent right. The right and side entries stay as constructed.
TEST(WaveColumnMeter, OneChannelFillsLeftAndMidOnly)
{
    WaveColumnMeter m;
    m.prepare(44100, 1);
    for (int i = 0; i < 500; ++i)
        m.addFrame(std::sin(i * 0.05) * 0.8, 0.0);
    EXPECT_TRUE(sameStats(m.stats[WaveColumnMeter::left], m.stats[WaveColumnMeter::mid]));
    EXPECT_EQ(m.stats[WaveColumnMeter::left].count, 500);
    EXPECT_TRUE(sameStats(m.stats[WaveColumnMeter::right], WaveColumnMeter::Stats{}));
    EXPECT_TRUE(sameStats(m.stats[WaveColumnMeter::side], WaveColumnMeter::Stats{}));
    EXPECT_EQ(m.lowState[WaveColumnMeter::right], 0.0);
    EXPECT_EQ(m.midState[WaveColumnMeter::side], 0.0);
}

// Mid and side are computed from left, so one NaN there spoils three signals. Their filters go
// back to 0 and the frame is left out of their statistics, whereas the meter's own frame count
// still rises to 11.
TEST(WaveColumnMeter, NaNInLeftResetsLeftMidAndSideButNotRight)
{
    WaveColumnMeter m;
    m.prepare(48000, 2);
    for (int i = 0; i < 10; ++i)
        m.addFrame(0.5, 0.25);
    const auto rightBefore = m.stats[WaveColumnMeter::right];
    const double rightLow = m.lowState[WaveColumnMeter::right];
    m.addFrame(std::numeric_limits<double>::quiet_NaN(), 0.25);

    for (int s : {WaveColumnMeter::left, WaveColumnMeter::mid, WaveColumnMeter::side})
    {
        EXPECT_EQ(m.lowState[s], 0.0) << s;
        EXPECT_EQ(m.midState[s], 0.0) << s;
        EXPECT_EQ(m.stats[s].count, 10) << s;
        EXPECT_FALSE(std::isnan(m.stats[s].sumSquares)) << s;
    }
    EXPECT_EQ(m.frames, 11u);
    EXPECT_EQ(m.stats[WaveColumnMeter::right].count, rightBefore.count + 1);
    EXPECT_EQ(m.lowState[WaveColumnMeter::right], rightLow + (0.25 - rightLow) * m.lowCoefficient);
}

TEST(WaveColumnMeter, DirectCurrentLandsInTheLowBand)
{
    WaveColumnMeter m;
    m.prepare(48000, 2);
    const int n = 48000;
    for (int i = 0; i < n; ++i)
        m.addFrame(0.5, 0.5);
    for (int s : {WaveColumnMeter::left, WaveColumnMeter::right, WaveColumnMeter::mid})
    {
        EXPECT_EQ(m.stats[s].envelope, 0.5) << s;
        // The low filter starts at 0 and needs some dozens of frames to settle at 0.5, so its mean
        // square ends just under 0.25 and gets a tolerance.
        EXPECT_NEAR(m.stats[s].lowSquares / n, 0.25, 0.001) << s;
        EXPECT_LT(m.stats[s].midSquares / n, 1e-4) << s;
        EXPECT_LT(m.stats[s].highSquares / n, 1e-4) << s;
        EXPECT_EQ(m.stats[s].sumSquares, 0.25 * n) << s;
    }
    EXPECT_EQ(m.stats[WaveColumnMeter::side].envelope, 0.0);
    EXPECT_EQ(m.stats[WaveColumnMeter::side].max, 0.0);
}

TEST(WaveColumnMeter, UncountedFramesOnlyMoveTheFilters)
{
    WaveColumnMeter m;
    m.prepare(48000, 2);
    m.accumulate(0.5, -0.5, false);
    EXPECT_EQ(m.stats[WaveColumnMeter::left].count, 0);
    EXPECT_EQ(m.meanCounts[WaveColumnMeter::left], 0u);
    EXPECT_EQ(m.frames, 0u);
    EXPECT_EQ(m.lowState[WaveColumnMeter::left], 0.5 * m.lowCoefficient);
    // Side is half the difference, (0.5 - -0.5) / 2 = 0.5, and the filter starts at 0, so one step
    // lands on 0.5 times the coefficient.
    EXPECT_EQ(m.midState[WaveColumnMeter::side], 0.5 * m.midCoefficient);
}

TEST(WaveColumnMeter, ClearKeepsTheSetUp)
{
    WaveColumnMeter m;
    m.prepare(44100, 2);
    for (int i = 0; i < 100; ++i)
        m.addFrame(0.3, -0.1);
    m.clear();
    WaveColumnMeter fresh;
    fresh.prepare(44100, 2);
    EXPECT_EQ(m.frames, 0u);
    EXPECT_EQ(m.foldInterval, fresh.foldInterval);
    EXPECT_EQ(m.lowCoefficient, fresh.lowCoefficient);
    EXPECT_EQ(m.channels, 2);
    for (int s = 0; s < WaveColumnMeter::signalCount; ++s)
    {
        EXPECT_TRUE(sameStats(m.stats[s], WaveColumnMeter::Stats{})) << s;
        EXPECT_EQ(m.lowState[s], 0.0) << s;
        EXPECT_EQ(m.midState[s], 0.0) << s;
        EXPECT_EQ(m.meanSums[s], 0.0) << s;
        EXPECT_EQ(m.meanCounts[s], 0u) << s;
    }
}

namespace {

/** True when every state, statistic, window and frame count of a and b has the same bits. */
bool sameState(const WaveColumnMeter& a, const WaveColumnMeter& b)
{
    // The set-up fields are not compared, so both meters must have had the same prepare call.
    return std::memcmp(a.lowState, b.lowState, sizeof a.lowState) == 0
           && std::memcmp(a.midState, b.midState, sizeof a.midState) == 0
           && std::memcmp(a.stats, b.stats, sizeof a.stats) == 0
           && std::memcmp(a.meanSums, b.meanSums, sizeof a.meanSums) == 0
           && std::memcmp(a.meanCounts, b.meanCounts, sizeof a.meanCounts) == 0 && a.frames == b.frames;
}

} // namespace

TEST(WaveColumnMeter, FramesInBatchesGiveTheBitsOfFramesOneByOne)
{
    // Random runs of noise, loud and quiet, with values that are not finite mixed in, fed in
    // random batch sizes, with the statistics cleared at random points as a column owner does.
    const char* more = std::getenv("VANTREL_WAVE_METER_ROUNDS");
    // Without the variable 40 rounds run; text that is not a number makes atoi return 0, which is
    // raised to one round.
    const int rounds = more != nullptr ? std::max(1, std::atoi(more)) : 40;
    std::mt19937 random(20261218);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.0f, -0.0f,
                              std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min()};
    for (int round = 0; round < rounds; ++round)
    {
        const std::uint32_t rates[] = {8000, 44100, 48000, 96000, 768000};
        const std::uint32_t rate = rates[random() % 5];
        const int channels = round % 3 == 2 ? 1 : 2;
        // A one-channel meter is tried both ways: round 2 hands it a right signal and round 5
        // hands it none.
        const bool rightGiven = channels == 2 || round % 2 == 0;
        WaveColumnMeter one, batched;
        if (round % 7 != 6) // now and then an unprepared meter, which folds every frame
        {
            one.prepare(rate, channels);
            batched.prepare(rate, channels);
        }
        std::vector<float> left(5000), right(5000);
        const double gain = std::ldexp(1.0, static_cast<int>(random() % 40) - 30);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            left[i] = static_cast<float>(noise(random) * gain);
            right[i] = static_cast<float>(noise(random) * gain);
            if (random() % 300 == 0)
                left[i] = specials[random() % 8];
            if (random() % 300 == 0)
                right[i] = specials[random() % 8];
        }
        std::size_t at = 0;
        while (at < left.size())
        {
            // The size can be 0, which checks an empty batch, and is at most 699. A batch may end
            // inside a window, so the part-filled window has to carry over to the next batch.
            const std::size_t n = std::min<std::size_t>(left.size() - at, random() % 700);
            for (std::size_t i = at; i < at + n; ++i)
                one.addFrame(left[i], rightGiven ? right[i] : 0.0);
            batched.addFrames(left.data() + at, rightGiven ? right.data() + at : nullptr, static_cast<std::int32_t>(n));
            at += n;
            ASSERT_TRUE(sameState(one, batched)) << "round " << round << " frame " << at;
            if (random() % 3 == 0)
            {
                // Resets the statistics but leaves the filters, the open windows and the frame
                // count running, unlike clear().
                for (auto* m : {&one, &batched})
                    for (auto& s : m->stats)
                        s = {};
            }
            else if (random() % 20 == 0)
            {
                one.clear();
                batched.clear();
            }
            else if (random() % 5 == 0)
            {
                // An owner may lift an envelope between batches; the batch carries it on.
                one.stats[WaveColumnMeter::mid].envelope = 0.25;
                batched.stats[WaveColumnMeter::mid].envelope = 0.25;
            }
        }
    }
}
