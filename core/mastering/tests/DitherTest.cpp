/*
 * Checks the dither stage through its public state as well as its samples: refusals, the output
 * grid, the random draws, blanking in silence, and what survives a change of settings or channel
 * count. Parameters are set before prepare, since that is the order prepared() uses, and process
 * then rewrites the caller's channel buffers in place through an array of pointers. Tests that
 * need two identical runs rely on noise() with a fixed seed, or on two instances prepared alike.
 */
#include "core/mastering/dither/Dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using korvane::mastering::Dither;
using korvane::mastering::DitherParams;

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns void and would not compile in a
// function that returns a value.
Dither prepared(DitherParams p, std::int32_t channels = 2)
{
    Dither d;
    d.params = p;
    EXPECT_TRUE(Dither::prepare(d, 256, channels, 48000.0));
    return d;
}

std::vector<float> noise(std::size_t n, unsigned seed, float level)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

TEST(Dither, PrepareAndProcessRefusals)
{
    Dither d;
    EXPECT_FALSE(Dither::prepare(d, 256, 0, 48000.0));
    EXPECT_FALSE(Dither::prepare(d, 256, 17, 48000.0));
    EXPECT_FALSE(d.prepared);
    // A rate of zero is not refused: prepare falls back to 48000.
    ASSERT_TRUE(Dither::prepare(d, 256, 2, 0.0));
    EXPECT_EQ(d.rate, 48000.0);
    float x = 0.5f;
    float* p[3] = {&x, &x, &x};
    // Three channels exceed the two that were prepared. Negative counts are refused too, while
    // zero frames succeed and leave the sample as it was.
    EXPECT_FALSE(Dither::process(d, p, 3, 1));
    EXPECT_FALSE(Dither::process(d, p, -1, 1));
    EXPECT_FALSE(Dither::process(d, p, 1, -1));
    EXPECT_TRUE(Dither::process(d, p, 1, 0));
    EXPECT_EQ(x, 0.5f);
}

TEST(Dither, ThirtyTwoBitsPassUnchanged)
{
    DitherParams p;
    p.bits = 32;
    Dither d = prepared(p, 1);
    // The NaN has to survive as well, so it is checked with isnan, as NaN never compares equal to
    // itself.
    std::vector<float> x = {0.1f, std::numeric_limits<float>::quiet_NaN(), -0.3f};
    float* ptr = x.data();
    ASSERT_TRUE(Dither::process(d, &ptr, 1, 3));
    EXPECT_EQ(x[0], 0.1f);
    EXPECT_TRUE(std::isnan(x[1]));
    EXPECT_EQ(x[2], -0.3f);
}

TEST(Dither, OutputLiesOnTheWordLengthGrid)
{
    const struct
    {
        // q is the exponent of the grid: one bit holds the sign, so 16 bits give steps of 2^-15.
        // Word lengths of 0 and 1 land on the same grid as 2 bits, with q = 1 and steps of 0.5.
        std::int32_t bits, q;
    } cases[] = {{24, 23}, {16, 15}, {1, 1}, {0, 1}, {2, 1}};
    for (const auto& c : cases)
    {
        for (std::int32_t shaping : {0, 1, 2})
        {
            DitherParams p;
            p.bits = c.bits;
            p.shaping = shaping;
            Dither d = prepared(p, 1);
            // A level of 1.2 goes past full scale, so the range checks below also cover clipping,
            // and the infinity must come out as an ordinary code.
            auto x = noise(2000, 5, 1.2f);
            x[10] = std::numeric_limits<float>::infinity();
            float* ptr = x.data();
            ASSERT_TRUE(Dither::process(d, &ptr, 1, 2000));
            // For 16 bits the scale is 32768, so codes must be whole numbers from -32768 to 32767.
            // The positive end is one step short of full scale.
            const double scale = std::ldexp(1.0, c.q);
            for (float y : x)
            {
                const double code = static_cast<double>(y) * scale;
                ASSERT_EQ(code, std::floor(code)) << c.bits << " " << y;
                ASSERT_GE(code, -scale);
                ASSERT_LE(code, scale - 1.0);
            }
        }
    }
}

// The generator is PCG32 (XSH-RR): seeded with initial state 42 and sequence 54 its first two
// outputs are the published 0xa15c02b7 and 0x7b47f409.
TEST(Dither, DrawsTwoPcg32OutputsPerSample)
{
    DitherParams p;
    p.shaping = 0;
    p.autoBlank = false;
    Dither d = prepared(p, 1);
    const std::uint64_t m = 6364136223846793005ull;
    // Writes out the PCG32 seeding by hand: the increment is 2 * 54 + 1 = 109, and the state is
    // the one reached by stepping from zero, adding 42 and stepping again.
    d.streams[0].increment = 2 * 54 + 1;
    d.streams[0].state = (42 + d.streams[0].increment) * m + d.streams[0].increment;
    float x = 0.0f;
    float* ptr = &x;
    ASSERT_TRUE(Dither::process(d, &ptr, 1, 1));
    // The top 24 bits of each output map to [-0.5, 0.5), so the sum of the two is triangular noise
    // within one step either way. Adding 0.5 before the floor rounds to the nearest code.
    const double u1 = static_cast<double>(0xa15c02b7u >> 8) * 0x1p-24 - 0.5;
    const double u2 = static_cast<double>(0x7b47f409u >> 8) * 0x1p-24 - 0.5;
    const double expected = std::floor(((u2 + u1) * 0x1p-23) * 0x1p23 + 0.5) * 0x1p-23;
    EXPECT_EQ(x, static_cast<float>(expected));
}

TEST(Dither, AutoBlankStopsTheGeneratorsAfterTheBlankLength)
{
    DitherParams p;
    p.shaping = 0;
    Dither d = prepared(p, 1);
    Dither reference = prepared(p, 1);
    std::vector<float> zeros(5000, 0.0f);
    float* z = zeros.data();
    ASSERT_TRUE(Dither::process(d, &z, 1, 5000));
    // Index 4095 is the 4096th silent sample, the first one that must be exactly zero.
    for (std::size_t i = 4095; i < zeros.size(); ++i)
        ASSERT_EQ(zeros[i], 0.0f) << i;
    bool dithered = false;
    for (std::size_t i = 0; i < 4095; ++i)
        dithered = dithered || zeros[i] != 0.0f;
    EXPECT_TRUE(dithered);
    // The reference stops one sample short of blanking. Equal states therefore prove that the
    // other 905 samples of the long run drew nothing.
    std::vector<float> first(4095, 0.0f);
    float* f = first.data();
    ASSERT_TRUE(Dither::process(reference, &f, 1, 4095));
    EXPECT_EQ(d.streams[0].state, reference.streams[0].state);

    // Sound ends the blanking at once: both instances go on from the same generator state and give
    // equal output, and the silence count returns to zero.
    std::vector<float> tone(10, 0.25f), tone2(10, 0.25f);
    float* t = tone.data();
    float* t2 = tone2.data();
    ASSERT_TRUE(Dither::process(d, &t, 1, 10));
    ASSERT_TRUE(Dither::process(reference, &t2, 1, 10));
    EXPECT_EQ(tone, tone2);
    EXPECT_EQ(d.streams[0].silence, 0);
}

TEST(Dither, SeedsAndSettingsChanges)
{
    DitherParams p;
    auto run = [](Dither& d) {
        auto a = noise(3000, 1, 0.5f), b = noise(3000, 2, 0.5f);
        float* ptr[2] = {a.data(), b.data()};
        EXPECT_TRUE(Dither::process(d, ptr, 2, 3000));
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Dither one = prepared(p), two = prepared(p);
    EXPECT_EQ(run(one), run(two));
    // The channels need separate sequences, or their dither would be correlated.
    EXPECT_NE(one.streams[0].state, one.streams[1].state);
    EXPECT_NE(one.streams[0].increment, one.streams[1].increment);

    const auto state = one.streams[0].state;
    DitherParams shorter = p;
    shorter.bits = 16;
    // A new word length keeps the generator running from where it was but clears the error
    // history, which was measured in the old step.
    Dither::setParams(one, shorter);
    EXPECT_EQ(one.streams[0].state, state);
    for (double e : one.streams[0].errors)
        EXPECT_EQ(e, 0.0);
    EXPECT_EQ(one.step, 0x1p-15);

    DitherParams reseeded = shorter;
    reseeded.seed = 1;
    // Only the changed seed restarts the generators, and it also resets the active channel count.
    Dither::setParams(one, reseeded);
    EXPECT_NE(one.streams[0].state, state);
    EXPECT_EQ(one.activeChannels, 0);

    DitherParams none = p;
    none.shaping = 0;
    Dither plain = prepared(none);
    run(plain);
    for (double e : plain.streams[0].errors)
        EXPECT_EQ(e, 0.0);
    EXPECT_EQ(plain.taps, 0);
}

TEST(Dither, DroppedChannelsLoseTheirErrorHistory)
{
    DitherParams p;
    Dither d = prepared(p);
    auto a = noise(64, 3, 0.5f), b = noise(64, 4, 0.5f);
    float* ptr[2] = {a.data(), b.data()};
    ASSERT_TRUE(Dither::process(d, ptr, 2, 64));
    EXPECT_NE(d.streams[1].errors[0], 0.0);
    // Running one channel after two must clear the second one's errors, so that a channel that
    // returns later does not shape with stale history.
    ASSERT_TRUE(Dither::process(d, ptr, 1, 64));
    EXPECT_EQ(d.streams[1].errors[0], 0.0);
    EXPECT_EQ(d.activeChannels, 1);
    // A stream with no channel counts each frame as silent: 64 + 64 = 128.
    EXPECT_EQ(d.streams[5].silence, 128);
}

} // namespace
