/*
 * Tests a resampler for whole factors that goes up and down with one low-pass prototype, split
 * into a table per output phase for the way up. prepare validates the design and sizes a separate
 * history per channel for each direction; up and down advance those histories, so successive
 * blocks continue one stream. The tests hold it to two main properties: a constant passes with
 * unit gain, and the output does not depend on how the stream is cut into blocks.
 */
#include "core/dsp/PolyphaseOversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace {

using korvane::dsp::PolyphaseOversampler;

TEST(PolyphaseOversampler, PrepareChecksFactorAndTapsAndClampsChannels)
{
    const struct
    {
        std::int32_t factor, channels, taps;
        bool ok;
    } cases[] = {
        {2, 1, 4, true},    {3, 2, 32, true},   {64, 1, 1024, true}, {1, 1, 32, false},
        {65, 1, 32, false}, {4, 1, 3, false},   {4, 1, 1025, false},
    };
    // Factors run from 2 to 64 and taps per phase from 4 to 1024. A refused design must leave a
    // new record at factor 0 with no prototype.
    for (const auto& c : cases)
    {
        PolyphaseOversampler r;
        EXPECT_EQ(PolyphaseOversampler::prepare(r, c.factor, c.channels, c.taps), c.ok)
            << c.factor << " " << c.taps;
        if (!c.ok)
        {
            EXPECT_EQ(r.factor, 0);
            EXPECT_TRUE(r.prototype.empty());
        }
    }

    PolyphaseOversampler clamped;
    // An odd design shows each adjustment: 5 taps per phase are padded to 8, the total of 3 x 5 =
    // 15 to 16, and 17 channels are clamped to 16. Each channel's history is twice the padded
    // length.
    ASSERT_TRUE(PolyphaseOversampler::prepare(clamped, 3, 17, 5));
    EXPECT_EQ(clamped.channels, 16);
    EXPECT_EQ(clamped.totalTaps, 15);
    EXPECT_EQ(clamped.paddedTapsPerPhase, 8);
    EXPECT_EQ(clamped.paddedTotalTaps, 16);
    EXPECT_EQ(clamped.phaseTables.size(), 3u * 8u);
    EXPECT_EQ(clamped.upHistory.size(), 16u * 2u * 8u);
    EXPECT_EQ(clamped.downHistory.size(), 16u * 2u * 16u);
    EXPECT_EQ(clamped.prototype[15], 0.0f);

    PolyphaseOversampler none;
    ASSERT_TRUE(PolyphaseOversampler::prepare(none, 2, 0, 4));
    EXPECT_EQ(none.channels, 1);
}

TEST(PolyphaseOversampler, LargestDesignHas65536Taps)
{
    PolyphaseOversampler r;
    ASSERT_TRUE(PolyphaseOversampler::prepare(r, 64, 1, 1024));
    EXPECT_EQ(r.totalTaps, 65536);
    EXPECT_EQ(r.prototype.size(), 65536u);
    // The 0.0 makes accumulate add in double. A float start value would bring in rounding from
    // 65536 additions.
    const double sum = std::accumulate(r.prototype.begin(), r.prototype.end(), 0.0);
    EXPECT_NEAR(sum, 1.0, 1e-3);
}

TEST(PolyphaseOversampler, PrototypeIsSymmetricAndSumsToOne)
{
    PolyphaseOversampler r;
    ASSERT_TRUE(PolyphaseOversampler::prepare(r, 4, 1, 32));
    ASSERT_EQ(r.prototype.size(), 128u);
    const double sum = std::accumulate(r.prototype.begin(), r.prototype.end(), 0.0);
    EXPECT_NEAR(sum, 1.0, 1e-5);
    for (std::size_t j = 0; j < 128; ++j)
        EXPECT_NEAR(r.prototype[j], r.prototype[127 - j], 1e-7) << j;
    // Phase p holds taps p, p + 4, p + 8 and so on, so table entry 1 x 32 + 2 = 34 equals tap 2 x
    // 4 + 1 = 9. The copies are unscaled and each phase sums to about a quarter, so up has to
    // supply a gain of 4 itself.
    for (std::int32_t p = 0; p < 4; ++p)
        for (std::int32_t k = 0; k < 32; ++k)
            EXPECT_EQ(r.phaseTables[static_cast<std::size_t>(p * 32 + k)],
                      r.prototype[static_cast<std::size_t>(k * 4 + p)]);
}

TEST(PolyphaseOversampler, ConstantInputSettlesToItselfUpAndDown)
{
    for (std::int32_t factor : {2, 3, 4, 8})
    {
        PolyphaseOversampler r;
        ASSERT_TRUE(PolyphaseOversampler::prepare(r, factor, 1, 32));
        const std::int32_t frames = 256;
        std::vector<float> in(frames, 1.0f), up(static_cast<std::size_t>(frames * factor)), down(frames);
        const float* src = in.data();
        float* upDst = up.data();
        PolyphaseOversampler::up(r, &src, 1, frames, &upDst);
        const float* upSrc = up.data();
        float* downDst = down.data();
        PolyphaseOversampler::down(r, &upSrc, 1, frames, &downDst);
        // Early outputs still mix in the zeros the history starts with, so the comparison is
        // limited to the end. The phases must have nearly equal sums to pass, as an uneven one
        // would leave a ripple that repeats every factor samples.
        for (std::size_t i = up.size() - 64; i < up.size(); ++i)
            EXPECT_NEAR(up[i], 1.0f, 2e-3f) << factor << " up " << i;
        for (std::size_t i = down.size() - 16; i < down.size(); ++i)
            EXPECT_NEAR(down[i], 1.0f, 2e-3f) << factor << " down " << i;
    }
}

TEST(PolyphaseOversampler, BlockSplitGivesTheSameBits)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    const std::int32_t frames = 700;
    std::vector<float> a(frames), b(frames);
    for (std::int32_t i = 0; i < frames; ++i)
    {
        a[static_cast<std::size_t>(i)] = dist(rng);
        b[static_cast<std::size_t>(i)] = dist(rng);
    }
    // Runs both directions on a new record and joins the four results, so one comparison covers
    // both channels going up and down.
    auto run = [&](std::int32_t factor, std::int32_t taps, std::int32_t block) {
        PolyphaseOversampler r;
        EXPECT_TRUE(PolyphaseOversampler::prepare(r, factor, 2, taps));
        std::vector<float> upA(frames * factor), upB(frames * factor), downA(frames), downB(frames);
        for (std::int32_t s = 0; s < frames; s += block)
        {
            const std::int32_t n = std::min(block, frames - s);
            const float* in[2] = {a.data() + s, b.data() + s};
            float* up[2] = {upA.data() + s * factor, upB.data() + s * factor};
            PolyphaseOversampler::up(r, in, 2, n, up);
            const float* upIn[2] = {up[0], up[1]};
            float* down[2] = {downA.data() + s, downB.data() + s};
            PolyphaseOversampler::down(r, upIn, 2, n, down);
        }
        upA.insert(upA.end(), upB.begin(), upB.end());
        upA.insert(upA.end(), downA.begin(), downA.end());
        upA.insert(upA.end(), downB.begin(), downB.end());
        return upA;
    };
    // Whole blocks run four frames at a time where they can; single frames never do.
    const std::pair<std::int32_t, std::int32_t> designs[] = {{4, 12}, {4, 32}, {4, 64}, {8, 32}, {12, 24}, {3, 5}, {2, 16}};
    for (const auto& [factor, taps] : designs)
    {
        const auto whole = run(factor, taps, frames);
        for (std::int32_t block : {1, 5, 64})
            EXPECT_EQ(run(factor, taps, block), whole) << factor << " " << taps << " " << block;
    }
}

/** Bit patterns of one channel interpolated (or, `down`, decimated) in blocks of `block` frames
    of the lower rate. */
std::vector<std::uint32_t> bitsInBlocks(bool down, std::int32_t factor, std::int32_t taps, const std::vector<float>& in,
                                        std::int32_t block)
{
    PolyphaseOversampler r;
    EXPECT_TRUE(PolyphaseOversampler::prepare(r, factor, 1, taps));
    // A decimator's input is the wide side, and a remainder stays unread: 1100 samples at factor 8
    // give 137 frames and leave 4.
    const auto frames = static_cast<std::int32_t>(in.size()) / (down ? factor : 1);
    std::vector<float> out(down ? static_cast<std::size_t>(frames) : in.size() * static_cast<std::size_t>(factor));
    for (std::int32_t s = 0; s < frames; s += block)
    {
        // Position on the oversampled side. Decimation reads there and writes at s; interpolation
        // does the reverse.
        const std::ptrdiff_t wide = static_cast<std::ptrdiff_t>(s) * factor;
        const float* src = in.data() + (down ? wide : s);
        float* dst = out.data() + (down ? s : wide);
        if (down)
            PolyphaseOversampler::down(r, &src, 1, std::min(block, frames - s), &dst);
        else
            PolyphaseOversampler::up(r, &src, 1, std::min(block, frames - s), &dst);
    }
    // Comparing floats would hide a changed sign of zero, since 0.0 == -0.0 holds; as integers the
    // two differ.
    std::vector<std::uint32_t> bits(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        bits[i] = std::bit_cast<std::uint32_t>(out[i]);
    return bits;
}

TEST(PolyphaseOversampler, MultiFrameKernelsMatchSingleStepsBitForBit)
{
    // Magnitudes spread over 24 octaves, so that any change in the order of the sums or any
    // fused product shows in the last bits; 1100 frames cross stretches of 256 and end in 16-,
    // 8- and single-frame tails.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> mantissa(0.5f, 1.0f);
    std::uniform_int_distribution<int> exponent(-20, 3);
    // 1100 = 4 x 256 + 76 and 76 = 4 x 16 + 8 + 4, so a single call reaches each of those lengths.
    std::vector<float> in(1100);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (rng() & 1 ? -1.0f : 1.0f) * std::ldexp(mantissa(rng), exponent(rng));
    in[300] = 0.0f;
    in[301] = -0.0f;
    const std::pair<std::int32_t, std::int32_t> designs[] = {{4, 64}, {4, 32}, {8, 32},  {8, 64},
                                                             {16, 64}, {4, 128}, {12, 24}, {4, 264}};
    // The interpolator in blocks, and the decimator over the same samples taken as oversampled
    // input (four at once and the stretches), each against single frames.
    const std::pair<bool, std::vector<std::int32_t>> ways[] = {{false, {16, 24, 100, 1100}},
                                                               {true, {4, 7, 1100}}};
    // Blocks of 24 split into 16 + 8, 100 into 6 x 16 + 4, and 7 into 4 + 3, so the wide and
    // narrow paths have to hand over to each other in mid-stream.
    for (const auto& [factor, taps] : designs)
        for (const auto& [down, blockSizes] : ways)
        {
            const auto single = bitsInBlocks(down, factor, taps, in, 1);
            for (std::int32_t block : blockSizes)
            {
                const auto blocks = bitsInBlocks(down, factor, taps, in, block);
                // std::mismatch reads single for as long as blocks lasts, so the sizes must be
                // known to agree first.
                ASSERT_EQ(blocks.size(), single.size());
                const auto diff = std::mismatch(blocks.begin(), blocks.end(), single.begin());
                EXPECT_TRUE(diff.first == blocks.end())
                    << (down ? "down x" : "x") << factor << " of " << taps << " in blocks of " << block
                    << " first differs at output " << (diff.first - blocks.begin());
            }
        }
}

TEST(PolyphaseOversampler, ChannelCountIsClampedAndZeroDoesNothing)
{
    PolyphaseOversampler r;
    ASSERT_TRUE(PolyphaseOversampler::prepare(r, 2, 1, 4));
    std::vector<float> in(4, 1.0f), out0(8, -5.0f), out1(8, -5.0f);
    const float* src[2] = {in.data(), in.data()};
    float* dst[2] = {out0.data(), out1.data()};
    // The count is limited to the one prepared channel: 0 writes nothing, and 2 writes the first
    // buffer but leaves the second at -5.
    PolyphaseOversampler::up(r, src, 0, 4, dst);
    EXPECT_EQ(out0[0], -5.0f);
    PolyphaseOversampler::up(r, src, 2, 4, dst);
    EXPECT_NE(out0[7], -5.0f);
    EXPECT_EQ(out1[0], -5.0f);
}

TEST(PolyphaseOversampler, ClearChannelZeroesOnlyThatChannel)
{
    PolyphaseOversampler r;
    ASSERT_TRUE(PolyphaseOversampler::prepare(r, 2, 2, 8));
    std::vector<float> in(5, 1.0f), out(10);
    const float* src[2] = {in.data(), in.data()};
    float* dst[2] = {out.data(), out.data()};
    PolyphaseOversampler::up(r, src, 2, 5, dst);
    PolyphaseOversampler::down(r, src, 2, 2, dst);
    PolyphaseOversampler::clearChannel(r, 1);
    // Index 2 is one past the last channel and must not disturb channel 0.
    PolyphaseOversampler::clearChannel(r, 2);
    EXPECT_EQ(r.upPosition[1], 0);
    EXPECT_EQ(r.downPosition[1], 0);
    // Five frames do not go round a history of eight taps, so channel 0's position cannot be back
    // at 0.
    EXPECT_NE(r.upPosition[0], 0);
    // A channel's up history is 2 x 8 = 16 floats, which puts channel 1 at 16 to 31.
    for (std::size_t i = 16; i < 32; ++i)
        EXPECT_EQ(r.upHistory[i], 0.0f);
    EXPECT_NE(std::accumulate(r.upHistory.begin(), r.upHistory.begin() + 16, 0.0f), 0.0f);
}

} // namespace
