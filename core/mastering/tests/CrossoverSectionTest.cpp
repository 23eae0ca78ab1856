/*
 * Compares different routes through the crossover that must give identical results. A split runs
 * the input through sections 0 and 1 for the low band and separately through 2 and 3 for the high
 * band, and the tests repeat this by hand, with channel pairs and with a supplied tangent
 * function. Filter memory lives in the sections per channel, so the compared crossovers get the
 * same design and the same samples in the same order. Several checks compare bit patterns,
 * including the memory left behind.
 */
#include "core/mastering/stereo/Crossover.h"

#include "core/math/math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using korvane::mastering::Crossover;

TEST(CrossoverSection, StepsInCascadeMatchTheSplit)
{
    Crossover whole, parts;
    whole.setup(96000.0, 2);
    parts.setup(96000.0, 2);
    whole.design(850.0f);
    parts.design(850.0f);
    for (int i = 0; i < 500; ++i)
    {
        const float x = static_cast<float>(std::sin(0.05 * i) + 0.3 * std::cos(0.71 * i));
        float low = 0.0f, high = 0.0f;
        whole.split(1, x, low, high);
        auto& s = parts.sections;
        // The low band is section 0 feeding section 1. The high band starts again from the input
        // x, not from what the low sections leave over.
        EXPECT_EQ(s[1].process(1, s[0].process(1, x)), low) << i;
        EXPECT_EQ(s[3].process(1, s[2].process(1, x)), high) << i;
    }
}

struct PairCase
{
    double rate;
    float hz;
    // The first channel of the pair; the second is this plus one, so with 16 channels set up it
    // can be at most 14.
    std::int32_t channel;
    // Standard deviation of the noise, not a peak limit.
    float level;
};

// Low and high sections at band edges low and high in the rate, on the first, a middle and the
// last pair of channels, at ordinary, tiny and huge levels.
const PairCase kPairCases[] = {
    {44100.0 * 4, 120.0f, 0, 0.5f},   {44100.0 * 4, 2000.0f, 1, 0.5f}, {48000.0 * 4, 8000.0f, 14, 1.0f},
    {96000.0, 20.0f, 6, 1e-20f},      {192000.0, 60000.0f, 0, 3.0f},  {176400.0, 500.0f, 3, 1e30f},
};

TEST(CrossoverSection, PairStepsEqualSingleStepsBitForBit)
{
    for (const PairCase& c : kPairCases)
    {
        Crossover pair, single;
        for (Crossover* x : {&pair, &single})
        {
            x->setup(c.rate, 16);
            x->design(c.hz);
        }
        // Seeded from the case, so a failure repeats with the same samples.
        std::mt19937 rng(static_cast<std::uint32_t>(c.hz) + static_cast<std::uint32_t>(c.channel));
        std::normal_distribution<float> noise(0.0f, c.level);
        for (int i = 0; i < 4000; ++i)
        {
            // Now and then exact zeros and equal samples in both channels.
            float a = i % 97 < 3 ? 0.0f : noise(rng);
            // Drawn once and given to both crossovers. Three frames in 97 are zero in the first
            // channel, and two in 89 copy the first channel into the second; frames 0 and 1 meet
            // both conditions, so both channels start with zeros.
            float b = i % 89 < 2 ? a : noise(rng);
            for (std::size_t k = 0; k < single.sections.size(); ++k)
            {
                const float wantA = single.sections[k].process(c.channel, a);
                const float wantB = single.sections[k].process(c.channel + 1, b);
                float gotA = a, gotB = b;
                // Works in place: the two arguments carry the inputs in and the outputs out, hence
                // the copies of a and b.
                pair.sections[k].processPair(c.channel, gotA, gotB);
                // Comparing bits is stricter than comparing floats, as it also tells -0 from +0
                // and can match one NaN with another.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(gotA), std::bit_cast<std::uint32_t>(wantA)) << c.hz << " " << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(gotB), std::bit_cast<std::uint32_t>(wantB)) << c.hz << " " << i;
                // The outputs become the next section's inputs, so here the signal runs through
                // the four sections in a row, unlike in a split.
                a = wantA;
                b = wantB;
            }
        }
        for (std::size_t k = 0; k < single.sections.size(); ++k)
            for (std::size_t ch = 0; ch < 16; ++ch)
            {
                // The loop covers the 16 channels, not just the pair, so a pair step that wrote
                // into a neighbouring channel's memory would show up here.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(pair.sections[k].ic1[ch]),
                          std::bit_cast<std::uint32_t>(single.sections[k].ic1[ch]));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(pair.sections[k].ic2[ch]),
                          std::bit_cast<std::uint32_t>(single.sections[k].ic2[ch]));
            }
    }
}

TEST(CrossoverSection, PairSplitsEqualTwoSplitsBitForBit)
{
    for (const PairCase& c : kPairCases)
    {
        Crossover pair, single;
        for (Crossover* x : {&pair, &single})
        {
            x->setup(c.rate, 16);
            x->design(c.hz);
        }
        std::mt19937 rng(static_cast<std::uint32_t>(c.hz) * 3u + static_cast<std::uint32_t>(c.channel));
        std::normal_distribution<float> noise(0.0f, c.level);
        const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
        for (int i = 0; i < 4000; ++i)
        {
            const float a = i % 97 < 3 ? 0.0f : noise(rng);
            const float b = i % 89 < 2 ? a : noise(rng);
            float wantLowA = 0, wantHighA = 0, wantLowB = 0, wantHighB = 0;
            single.split(c.channel, a, wantLowA, wantHighA);
            single.split(c.channel + 1, b, wantLowB, wantHighB);
            float lowA = 0, highA = 0, lowB = 0, highB = 0;
            // One call takes the place of two single splits, on the given channel and the one
            // after it.
            pair.splitPair(c.channel, a, b, lowA, highA, lowB, highB);
            ASSERT_EQ(bits(lowA), bits(wantLowA)) << c.hz << " " << i;
            ASSERT_EQ(bits(highA), bits(wantHighA)) << c.hz << " " << i;
            ASSERT_EQ(bits(lowB), bits(wantLowB)) << c.hz << " " << i;
            ASSERT_EQ(bits(highB), bits(wantHighB)) << c.hz << " " << i;
            // Both crossovers are flushed after the same frames (63, 127 and so on). Flushing
            // changes the filter memory, so doing it to one alone could make the two drift apart.
            if (i % 64 == 63)
            {
                pair.flush();
                single.flush();
            }
        }
        for (std::size_t k = 0; k < single.sections.size(); ++k)
            for (std::size_t ch = 0; ch < 16; ++ch)
            {
                EXPECT_EQ(bits(pair.sections[k].ic1[ch]), bits(single.sections[k].ic1[ch]));
                EXPECT_EQ(bits(pair.sections[k].ic2[ch]), bits(single.sections[k].ic2[ch]));
            }
    }
}

TEST(CrossoverSection, DesignWithTakesTheGivenTangent)
{
    Crossover library, own;
    library.setup(192000.0, 1);
    own.setup(192000.0, 1);
    // With the standard library's tangent the result must equal that of design(), down to the last
    // bit of a1.
    library.designWith(2000.0f, [](double x) { return std::tan(x); });
    Crossover plain;
    plain.setup(192000.0, 1);
    plain.design(2000.0f);
    EXPECT_EQ(library.sections[0].coefficients.a1, plain.sections[0].coefficients.a1);

    own.designWith(2000.0f, [](double x) { return korvane::math::tan(x); });
    const double fs = 192000.0;
    const double g = korvane::math::tan((2000.0 * 3.141592653589793) / fs);
    // The constant is the square root of 2, the damping of a Butterworth section. Here g is about
    // 0.03274, which makes a1 about 0.9548. The order of operations matters because the
    // comparisons below are exact.
    const double a1 = 1.0 / ((g + 1.414213562373095) * g + 1.0);
    EXPECT_EQ(own.frequency, 2000.0f);
    for (const auto& s : own.sections)
    {
        EXPECT_EQ(s.coefficients.a1, a1);
        EXPECT_EQ(s.coefficients.a2, a1 * g);
        EXPECT_EQ(s.coefficients.a3, a1 * g * g);
    }
    // The four sections share a1 to a3, so the mixing weights are what make section 0 a low-pass
    // and section 2 a high-pass.
    EXPECT_EQ(own.sections[0].coefficients.m2, 1.0);
    EXPECT_EQ(own.sections[2].coefficients.m1, -1.414213562373095);
}

} // namespace
