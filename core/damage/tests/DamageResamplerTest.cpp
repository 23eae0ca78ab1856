/*
 * Checks a streaming resampler to 48 kHz from several sides: its ratios and tap counts, its frame
 * arithmetic, the arguments it refuses, and the sound it gives. The strictest test sends the same
 * ragged pushes to the resampler and to a plain scalar loop, then compares the outputs bit for
 * bit. Both keep their history and running counts between pushes, so results must not depend on
 * how the input is cut. The remaining tests measure level and delay on sines and compare chunked
 * with whole input. A resampler has to be prepared before it is pushed, and its first skip outputs
 * are counted but not written.
 */
#include "core/damage/DamageResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using korvane::session::detail::DamageResampler;

namespace {

// One row of the shape table: a source rate and tap count, then the shape they must give, refused
// ones included.
struct ShapeCase
{
    std::uint32_t rate;
    std::int32_t taps;
    bool ok;
    std::uint32_t up;
    std::uint32_t down;
    std::int32_t tapsPerPhase;
    std::int64_t totalTaps;
};

/** The resampler's push as it was written first, one output and one channel at a time over a
    doubled ring: the reference for the bits of the vector lanes. It reads the coefficients and
    the skip of a prepared resampler. */
struct ScalarResampler
{
    // Borrowed, not owned: the prepared resampler has to outlive this struct and keep its
    // coefficients.
    const DamageResampler* design = nullptr;
    // Holds 2 * taps doubles per channel, starting at zero, so the earliest outputs are filtered
    // against silence.
    std::vector<double> history;
    // Slot of the next frame, from 0 to taps - 1, shared by the channels.
    std::int32_t position = 0;
    std::int64_t inputFrames = 0;
    // Counts outputs that fell due, including those skipped or lost to a short capacity, so it can
    // run ahead of what was written.
    std::int64_t outputFrames = 0;

    explicit ScalarResampler(const DamageResampler& prepared)
        : design(&prepared),
          history(static_cast<std::size_t>(prepared.channels) * 2 * static_cast<std::size_t>(prepared.shape.tapsPerPhase))
    {
    }

    std::int32_t push(const float* const* input, std::int32_t frames, float* const* output, std::int32_t capacity)
    {
        const std::int32_t taps = design->shape.tapsPerPhase;
        const std::int64_t up = design->shape.up;
        const std::int64_t down = design->shape.down;
        const std::int32_t channels = design->channels;
        std::int32_t written = 0;
        for (std::int32_t f = 0; f < frames; ++f) {
            // The index counts from the first push, not from this one, so the output times stay
            // the same however the input is cut.
            const std::int64_t n = inputFrames + f;
            for (std::int32_t ch = 0; ch < channels; ++ch) {
                double* ring = history.data() + static_cast<std::size_t>(ch) * 2 * static_cast<std::size_t>(taps);
                const double v = input != nullptr ? static_cast<double>(input[ch][f]) : 0.0;
                ring[position] = v;
                // The second copy, taps further on, lets the sum read taps samples backwards
                // without wrapping.
                ring[position + taps] = v;
            }
            // Output m falls due at input frame floor(m * down / up). At 160/147, outputs 0 and 1
            // both belong to frame 0 and output 2 to frame 1 (294 / 160). When downsampling by 2,
            // odd frames yield none.
            while (outputFrames * down / up == n) {
                if (outputFrames >= design->skip && written < capacity) {
                    // The remainder selects the phase, a row of taps coefficients: at 160/147,
                    // output 1 uses row 147 and output 2 row 134.
                    const double* coef = design->coefficients.get() +
                                         static_cast<std::size_t>((outputFrames * down) % up) * static_cast<std::size_t>(taps);
                    for (std::int32_t ch = 0; ch < channels; ++ch) {
                        // Points at the upper copy of the newest sample; ring[-t] then reaches
                        // back as far as position + 1, the oldest one.
                        const double* ring = history.data() + static_cast<std::size_t>(ch) * 2 * static_cast<std::size_t>(taps) +
                                             position + taps;
                        // The sum runs in double from the newest sample to the oldest and is
                        // narrowed once. Another order or an earlier narrowing could round
                        // differently and change the bits being compared.
                        double y = 0.0;
                        for (std::int32_t t = 0; t < taps; ++t)
                            y += coef[t] * ring[-t];
                        output[ch][written] = static_cast<float>(y);
                    }
                    ++written;
                }
                // Advances even when nothing was written; otherwise the while condition would stay
                // true and the output clock would stall.
                ++outputFrames;
            }
            // Moves on only after the outputs are taken, since they read back from the slot just
            // filled.
            position = position + 1 == taps ? 0 : position + 1;
        }
        inputFrames += frames;
        return written;
    }
};

/** Noise with a steady run, silence, full-scale clipping, tiny values and, where asked, NaN and
    both infinities scattered in. */
std::vector<float> awkwardSignal(std::size_t frames, std::uint32_t seed, bool nonFinite)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same signal on each run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits map to [-1, 1), in steps that a float holds exactly.
        const float w = static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
        // Sections of 700 frames repeat after 2800: noise, silence, full scale, tiny.
        const std::size_t part = (i / 700) % 4;
        out[i] = part == 0 ? w : (part == 1 ? 0.0f : (part == 2 ? (w < 0.0f ? -1.0f : 1.0f) : w * 1e-30f));
    }
    // The step of 997 leaves remainder 1 by 3, so the three values take turns: frame 311 is minus
    // infinity, 1308 NaN, 2305 plus infinity.
    if (nonFinite)
        for (std::size_t i = 311; i < frames; i += 997)
            out[i] = i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                : (i % 3 == 1 ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity());
    return out;
}

} // namespace

TEST(DamageResampler, LanesGiveTheScalarBits)
{
    struct Case
    {
        std::uint32_t rate;
        std::int32_t taps;
    };
    // Up and down, and the widened taps of downsampling (88.2, 96 and 192 kHz).
    const Case cases[] = {{8000, 32},  {22050, 32}, {32000, 32}, {44100, 32}, {44100, 9},
                          {48000, 32}, {88200, 32}, {96000, 32}, {192000, 8}, {44100, 256}};
    // Ragged pushes, one frame up to more than a whole chunk; 0 marks a push of silence (null input).
    const std::int32_t pushes[] = {1, 2, 7, 33, 34, 0, 1024, 5, 65, 3000, 0, 17, 400};
    // One round of pushes reads 4588 frames. The second reads the other 1412, its push of 3000 cut
    // to 241, and stops after one more push of silence.
    const std::size_t frames = 6000;
    for (const Case& c : cases)
        for (std::int32_t channels = 1; channels <= 2; ++channels)
            for (int variant = 0; variant < 3; ++variant) {
                // variant 0: finite input, ample room; 1: NaN and infinities; 2: capacity cut short.
                const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.taps) + " taps, " +
                                         std::to_string(channels) + " ch, variant " + std::to_string(variant);
                const DamageResampler::Shape s = DamageResampler::shapeFor(c.rate, c.taps);
                ASSERT_TRUE(s.ok) << what;
                DamageResampler lanes;
                ASSERT_TRUE(lanes.prepare(s, channels)) << what;
                // Built after prepare, because its history is sized from the prepared shape and
                // channel count.
                ScalarResampler scalar(lanes);
                // Different seeds per channel, so that swapped channels would show.
                const std::vector<float> in[2] = {awkwardSignal(frames, 5u + c.rate, variant == 1),
                                                  awkwardSignal(frames, 9u + c.rate, variant == 1)};
                // Room for the outputs of 18000 frames, while 6200 are sent with the silence, so
                // index got stays inside the buffers for the last check.
                const std::int32_t most = DamageResampler::maxOutputs(s, 3000) * 6;
                std::vector<float> a[2] = {std::vector<float>(static_cast<std::size_t>(most)),
                                           std::vector<float>(static_cast<std::size_t>(most))};
                // The filler of 7 reveals a write past the answered count.
                std::vector<float> b[2] = {std::vector<float>(static_cast<std::size_t>(most), 7.0f),
                                           std::vector<float>(static_cast<std::size_t>(most), 7.0f)};
                std::size_t read = 0;
                std::int32_t got = 0;
                std::int32_t turn = 0;
                for (int round = 0; round < 2 && read < frames; ++round)
                    for (const std::int32_t p : pushes) {
                        // Silence is 50 frames long and takes nothing from the input; other pushes
                        // shrink to what is left.
                        const std::int32_t n = p == 0 ? 50 : static_cast<std::int32_t>(std::min<std::size_t>(p, frames - read));
                        if (n == 0)
                            break;
                        // Where capacity is cut, odd turns get a third of the frames and even
                        // turns none: the third push, of 7 frames, gets 2, the sixth gets 0, the
                        // ninth, of 65, gets 21.
                        const std::int32_t room = most - got;
                        // Every third push may write fewer outputs than it yields (none at times).
                        const std::int32_t capacity = variant == 2 && ++turn % 3 == 0 ? (turn % 2) * n / 3 : room;
                        const float* from[2] = {in[0].data() + read, in[1].data() + read};
                        float* toA[2] = {a[0].data() + got, a[1].data() + got};
                        float* toB[2] = {b[0].data() + got, b[1].data() + got};
                        const std::int32_t wa = scalar.push(p == 0 ? nullptr : from, n, toA, capacity);
                        const std::int32_t wb = lanes.push(p == 0 ? nullptr : from, n, toB, capacity);
                        // Both buffers advance by the same got, so a differing count has to end
                        // the test here.
                        ASSERT_EQ(wb, wa) << what << ", push " << p;
                        got += wa;
                        if (p != 0)
                            read += static_cast<std::size_t>(n);
                    }
                EXPECT_EQ(lanes.outputFrames, scalar.outputFrames) << what;
                // Keeps the comparison below from passing on few or no outputs.
                ASSERT_GT(got, 1000) << what;
                for (std::int32_t ch = 0; ch < channels; ++ch)
                    for (std::int32_t i = 0; i < got; ++i) {
                        // Compared as bits because NaN never equals itself as a float, and 0.0
                        // equals -0.0.
                        std::uint32_t x = 0;
                        std::uint32_t y = 0;
                        std::memcpy(&x, &a[ch][static_cast<std::size_t>(i)], 4);
                        std::memcpy(&y, &b[ch][static_cast<std::size_t>(i)], 4);
                        ASSERT_EQ(x, y) << what << ", channel " << ch << ", output " << i;
                    }
                // Nothing written past the outputs answered.
                for (std::int32_t ch = 0; ch < 2; ++ch)
                    EXPECT_EQ(b[ch][static_cast<std::size_t>(got)], 7.0f) << what;
            }
}

TEST(DamageResampler, ShapesForRatesAndTaps)
{
    // 48000 / 44100 reduces to 160 / 147, and 160 phases of 32 taps make 5120. Downsampling widens
    // the filter by the ratio: 256 taps at 192 kHz become 1024. The refused 44101 still reports
    // its irreducible ratio, while the other refusals leave 1 / 1.
    const ShapeCase cases[] = {
        {48000, 32, true, 1, 1, 32, 32},
        {44100, 32, true, 160, 147, 32, 5120},
        {96000, 32, true, 1, 2, 64, 64},
        {192000, 256, true, 1, 4, 1024, 1024},
        {7999, 32, false, 1, 1, 0, 0},
        {44100, 7, false, 1, 1, 0, 0},
        {44100, 257, false, 1, 1, 0, 0},
        {44101, 32, false, 48000, 44101, 0, 0},
    };
    for (const ShapeCase& c : cases) {
        const DamageResampler::Shape s = DamageResampler::shapeFor(c.rate, c.taps);
        EXPECT_EQ(s.ok, c.ok) << c.rate << " " << c.taps;
        EXPECT_EQ(s.up, c.up) << c.rate;
        EXPECT_EQ(s.down, c.down) << c.rate;
        EXPECT_EQ(s.tapsPerPhase, c.tapsPerPhase) << c.rate;
        EXPECT_EQ(s.totalTaps, c.totalTaps) << c.rate;
    }
}

TEST(DamageResampler, FrameCounts)
{
    // One frame is worth 160 / 147 = 1.09 outputs, which rounds up to 2. For 1024 frames the
    // quotient is 1114.6, and the bound of 1116 lies one above its rounded-up value.
    const DamageResampler::Shape s = DamageResampler::shapeFor(44100, 32);
    EXPECT_EQ(DamageResampler::outFrames(s, 0), 0);
    EXPECT_EQ(DamageResampler::outFrames(s, 1), 2);
    EXPECT_EQ(DamageResampler::outFrames(s, 44100), 48000);
    EXPECT_EQ(DamageResampler::maxOutputs(s, 1024), 1116);
}

TEST(DamageResampler, PrepareRefusesBadShapesAndChannels)
{
    // One object takes the refusals and then the good shape, so a failed prepare must not block a
    // later one.
    DamageResampler r;
    EXPECT_FALSE(r.prepare(DamageResampler::shapeFor(7999, 32), 1));
    EXPECT_FALSE(r.prepare(DamageResampler::shapeFor(44100, 32), 3));
    EXPECT_FALSE(r.prepare(DamageResampler::shapeFor(44100, 32), 0));
    EXPECT_TRUE(r.prepare(DamageResampler::shapeFor(44100, 32), 2));
    EXPECT_EQ(r.push(nullptr, 0, nullptr, 10), 0);
}

TEST(DamageResampler, SineKeepsLevelAndTiming)
{
    const DamageResampler::Shape s = DamageResampler::shapeFor(44100, 32);
    DamageResampler r;
    ASSERT_TRUE(r.prepare(s, 1));
    const std::int64_t inFrames = 44100;
    std::vector<float> in(static_cast<std::size_t>(inFrames));
    for (std::int64_t i = 0; i < inFrames; ++i)
        in[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 44100.0));
    const std::int64_t total = DamageResampler::outFrames(s, inFrames);
    std::vector<float> out(static_cast<std::size_t>(total));
    const std::int32_t cap = DamageResampler::maxOutputs(s, 1024);
    std::vector<float> block(static_cast<std::size_t>(cap));
    std::int64_t got = 0;
    std::int64_t read = 0;
    while (got < total) {
        // The input ends with a push of 68 frames (44100 - 43 * 1024). After that n is 0 and
        // silence pushes out the outputs that the filter still owes.
        const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(1024, inFrames - read));
        const float* inPtr[1] = {in.data() + read};
        float* outPtr[1] = {block.data()};
        // Limits the last push to what out can still take; the surplus is dropped, which does no
        // harm at the end.
        const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(cap, total - got));
        const std::int32_t w = n > 0 ? r.push(inPtr, n, outPtr, want) : r.push(nullptr, 1024, outPtr, want);
        ASSERT_LE(w, cap);
        read += n > 0 ? n : 0;
        std::copy(block.begin(), block.begin() + w, out.begin() + got);
        got += w;
    }
    ASSERT_EQ(got, 48000);
    // Fit amplitude and phase over the middle, away from the filter's edges.
    double a = 0.0, b = 0.0;
    // These 38400 outputs are 800 whole periods of 48 samples, so the sine and cosine sums do not
    // leak into each other.
    const int from = 4800, to = 43200;
    for (int m = from; m < to; ++m) {
        const double w = 2.0 * M_PI * 1000.0 * m / 48000.0;
        a += out[static_cast<std::size_t>(m)] * std::sin(w);
        b += out[static_cast<std::size_t>(m)] * std::cos(w);
    }
    // The mean of a squared sine is one half, hence the factor 2 over the count.
    a *= 2.0 / (to - from);
    b *= 2.0 / (to - from);
    const double level = std::sqrt(a * a + b * b);
    EXPECT_NEAR(20.0 * std::log10(level / 0.5), 0.0, 0.01);
    // A sine late by phi gives a = A cos(phi) and b = -A sin(phi), so the negated angle is the
    // delay, with 48 samples to a turn.
    const double delaySamples = -std::atan2(b, a) / (2.0 * M_PI) * 48.0;
    EXPECT_LT(std::fabs(delaySamples), 0.5);
}

TEST(DamageResampler, ChunkedPushEqualsOnePush)
{
    const DamageResampler::Shape s = DamageResampler::shapeFor(44100, 32);
    std::vector<float> l(5000), rr(5000);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < l.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        l[i] = static_cast<float>(static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        // The second channel is the first inverted and halved, so mixing them up would change the
        // result.
        rr[i] = -l[i] * 0.5f;
    }
    DamageResampler one, many;
    ASSERT_TRUE(one.prepare(s, 2));
    ASSERT_TRUE(many.prepare(s, 2));
    // 5000 frames yield about 5442 outputs, so a capacity of 6000 does not cut either run.
    std::vector<float> o1(6000), o2(6000), m1(6000), m2(6000);
    const float* in[2] = {l.data(), rr.data()};
    float* out1[2] = {o1.data(), o2.data()};
    const std::int32_t n1 = one.push(in, 5000, out1, 6000);
    std::int32_t n2 = 0;
    // The chunks add up to 5000, from a single frame to more than 1024.
    const int chunks[] = {1, 7, 300, 1024, 13, 2000, 1655};
    std::int32_t at = 0;
    for (int c : chunks) {
        const float* inc[2] = {l.data() + at, rr.data() + at};
        float* outc[2] = {m1.data() + n2, m2.data() + n2};
        n2 += many.push(inc, c, outc, 6000 - n2);
        at += c;
    }
    ASSERT_EQ(at, 5000);
    ASSERT_EQ(n1, n2);
    for (std::int32_t i = 0; i < n1; ++i) {
        // Exact equality, not closeness: cutting the input may not change even the rounding.
        ASSERT_EQ(o1[static_cast<std::size_t>(i)], m1[static_cast<std::size_t>(i)]);
        ASSERT_EQ(o2[static_cast<std::size_t>(i)], m2[static_cast<std::size_t>(i)]);
    }
    // Reset returns to the same start.
    many.reset();
    // Written over the earlier outputs from the start. An equal count and value need the history,
    // the counters and the skip to begin anew.
    float* outc[2] = {m1.data(), m2.data()};
    ASSERT_EQ(many.push(in, 5000, outc, 6000), n1);
    EXPECT_EQ(o1[100], m1[100]);
}

TEST(DamageResampler, PassThroughRateIsALowPassWithoutDelay)
{
    const DamageResampler::Shape s = DamageResampler::shapeFor(48000, 32);
    DamageResampler r;
    ASSERT_TRUE(r.prepare(s, 1));
    std::vector<float> in(4800), out(4800);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 500.0 * static_cast<double>(i) / 48000.0));
    const float* ip[1] = {in.data()};
    float* op[1] = {out.data()};
    const std::int32_t n = r.push(ip, 4800, op, 4800);
    // Nothing flushes the tail here, so the skipped outputs are missing from the count: 4800 - 16
    // = 4784. The comparison starts at 100, well after the 32-tap history has filled with real
    // input.
    EXPECT_EQ(n, 4800 - r.skip);
    // 32 taps delay by 15.5 samples and 16 are dropped: output i sits half a sample after input i.
    for (std::size_t i = 100; i < 4000; ++i)
        ASSERT_NEAR(out[i], 0.25 * std::sin(2.0 * M_PI * 500.0 * (static_cast<double>(i) + 0.5) / 48000.0), 1e-3) << i;
}
