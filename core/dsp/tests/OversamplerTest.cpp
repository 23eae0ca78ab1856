/*
 * Covers a wrapper that holds one of two resamplers, a polyphase filter for kind 0 or a half-band
 * cascade for kind 1, and then a plain delay line. Storage sizes can be asked for without
 * preparing anything, while prepare builds the chosen kind and drops the other. The latency, down
 * and clear calls follow the stored kind; the tests call up on the inner resampler directly.
 */
#include "core/dsp/DelayLine.h"
#include "core/dsp/Oversampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using korvane::dsp::Oversampler;

TEST(Oversampler, StorageForEitherKind)
{
    // The polyphase kind clamps 20 channels to 16 and pads 30 taps per phase to 32, while its
    // prototype stays at 4 x 30 = 120.
    const auto poly = Oversampler::storageFor(0, 4, 20, 30, 48000.0);
    ASSERT_TRUE(poly);
    EXPECT_EQ(poly->prototypeFloats, 120);
    EXPECT_EQ(poly->phaseTableFloats, 32 * 4);
    EXPECT_EQ(poly->upHistoryFloats, 16 * 2 * 32);
    EXPECT_EQ(poly->downHistoryFloats, 16 * 2 * 120);
    EXPECT_EQ(poly->upPositions, 16);
    EXPECT_EQ(poly->downPositions, 16);
    EXPECT_EQ(poly->cascadeStateFloats, 0);
    EXPECT_EQ(poly->halfband, 0);

    const auto cascade = Oversampler::storageFor(1, 4, 2, 32, 48000.0);
    ASSERT_TRUE(cascade);
    EXPECT_EQ(cascade->prototypeFloats, 0);
    EXPECT_EQ(cascade->cascadeCoefficientFloats, 140 + 144 + 32);
    EXPECT_EQ(cascade->cascadeStateFloats, 2 * (2 * (72 + 140) + 64 + 14));
    EXPECT_EQ(cascade->cascadeScratchFloats, 256);
    EXPECT_EQ(cascade->cascadePositions, 2 * 2 * 3);
    EXPECT_EQ(cascade->halfband, 1);

    EXPECT_FALSE(Oversampler::storageFor(0, 4, 2, 3, 48000.0));
    EXPECT_FALSE(Oversampler::storageFor(1, 4, 2, 1025, 48000.0));
    EXPECT_FALSE(Oversampler::storageFor(0, 65, 2, 32, 48000.0));
    EXPECT_FALSE(Oversampler::storageFor(1, 4, 17, 32, 48000.0));
    EXPECT_FALSE(Oversampler::storageFor(1, 3, 2, 32, 48000.0));
    EXPECT_FALSE(Oversampler::storageFor(1, 4, 2, 32, 7999.0));
    // A factor of 3 and a rate of 0 are fine for the polyphase kind, though the cascade refuses
    // both.
    EXPECT_TRUE(Oversampler::storageFor(0, 3, 2, 32, 0.0));
}

TEST(Oversampler, PrepareKeepsOnlyTheChosenKind)
{
    Oversampler o;
    ASSERT_TRUE(Oversampler::prepare(o, 1, 4, 2, 32, 48000.0));
    EXPECT_NE(o.kind, 0);
    ASSERT_EQ(o.cascade.size(), 1u);
    EXPECT_TRUE(o.polyphase.prototype.empty());
    EXPECT_EQ(Oversampler::latency(o), 76);

    ASSERT_TRUE(Oversampler::prepare(o, 0, 4, 2, 32, 48000.0));
    EXPECT_EQ(o.kind, 0);
    EXPECT_TRUE(o.cascade.empty());
    EXPECT_EQ(o.polyphase.prototype.size(), 128u);
    // Up and down with 128 taps cost 127 samples at four times the rate, which is 31.75 base
    // frames and is reported as 31.
    EXPECT_EQ(Oversampler::latency(o), 31);

    EXPECT_FALSE(Oversampler::prepare(o, 1, 4, 2, 32, 1000.0));
    EXPECT_EQ(o.kind, 0);
    EXPECT_TRUE(o.cascade.empty());
}

TEST(Oversampler, DownAndClearFollowTheKind)
{
    for (std::int32_t kind : {0, 1})
    {
        Oversampler o;
        ASSERT_TRUE(Oversampler::prepare(o, kind, 2, 1, 16, 48000.0));
        std::vector<float> in(32, 1.0f), up(64), down(32, -1.0f);
        const float* src = in.data();
        float* upDst = up.data();
        if (kind == 0)
            korvane::dsp::PolyphaseOversampler::up(o.polyphase, &src, 1, 32, &upDst);
        else
            korvane::dsp::HalfbandCascade::up(o.cascade.front(), &src, 1, 32, &upDst);
        const float* upSrc = up.data();
        float* downDst = down.data();
        Oversampler::down(o, &upSrc, 1, 32, &downDst);
        // The buffer was filled with -1, so another value shows that down reached the last frame.
        EXPECT_NE(down[31], -1.0f) << kind;
        Oversampler::clear(o);
        if (kind == 0)
        {
            EXPECT_EQ(o.polyphase.upPosition[0], 0);
            for (float v : o.polyphase.downHistory)
                ASSERT_EQ(v, 0.0f);
        }
        else
        {
            for (float v : o.cascade.front().state)
                ASSERT_EQ(v, 0.0f);
        }
    }
    // Kind 1 without a cascade must leave the output alone. Input and output share x, so 3 has to
    // survive.
    Oversampler empty;
    empty.kind = 1;
    float x = 3.0f;
    const float* in = &x;
    float* out = &x;
    Oversampler::down(empty, &in, 1, 1, &out);
    EXPECT_EQ(x, 3.0f);
}

TEST(DelayLine, ResizeZeroesAndFreesSurplusLines)
{
    std::vector<korvane::dsp::DelayLine> lines;
    korvane::dsp::resizeDelayLines(lines, 3, 4);
    ASSERT_EQ(lines.size(), 3u);
    lines[0].delay = 2;
    EXPECT_EQ(lines[0].process(1.0f), 0.0f);
    EXPECT_EQ(lines[0].process(2.0f), 0.0f);
    EXPECT_EQ(lines[0].process(3.0f), 1.0f);
    // Eleven calls in all outrun a capacity of 4, so the ring has wrapped. The inputs end in 15,
    // 16, 0, and a delay of 2 returns 15.
    for (int i = 0; i < 7; ++i)
        lines[0].process(static_cast<float>(10 + i));
    EXPECT_EQ(lines[0].process(0.0f), 15.0f);

    // A negative capacity counts as 0, which leaves a one-sample buffer that passes input straight
    // through. The earlier delay of 2 must not survive the resize.
    korvane::dsp::resizeDelayLines(lines, 2, -5);
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
    {
        EXPECT_EQ(line.buffer.size(), 1u);
        EXPECT_EQ(line.buffer[0], 0.0f);
        EXPECT_EQ(line.capacity, 0);
        EXPECT_EQ(line.delay, 0);
        EXPECT_EQ(line.position, 0);
    }
    EXPECT_EQ(lines[1].process(7.0f), 7.0f);
}

} // namespace
