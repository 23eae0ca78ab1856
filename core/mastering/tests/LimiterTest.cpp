/*
 * Drives the limiter through its static functions and checks the result in three ways: by reading
 * the fields it leaves on the object, by comparing audio and traces sample for sample, and by
 * measuring the output with a true-peak meter. Audio goes in by channel pointers and is
 * overwritten in place, so a test that needs the input keeps a copy. Traces and most counters run
 * at the oversampled rate, hence the frequent factor of 4. Settings are either written into
 * `params` ahead of `prepare` or handed to `set`, and whether a lowered ceiling glides depends on
 * what ran since the last reset.
 */
#include "core/analysis/TruePeakMeter.h"
#include "core/mastering/limiter/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using korvane::mastering::Limiter;
using korvane::mastering::LimiterConfig;
using korvane::mastering::LimiterParams;
using korvane::mastering::LimiterTraces;

constexpr double kPi = 3.141592653589793;

// The defaults feed the expected numbers below: 4 phases of 64 taps make the 256 prototype floats,
// and 1 ms at 48 kHz makes 48 look-ahead frames, or 192 oversampled ones.
LimiterConfig config(std::int32_t factor = 4, std::int32_t taps = 64, bool halfband = false,
                     double lookaheadMs = 1.0)
{
    LimiterConfig c;
    c.lookaheadMs = lookaheadMs;
    c.oversampleFactor = factor;
    c.tapsPerPhase = taps;
    c.halfband = halfband;
    return c;
}

// Amplitude ratio to decibels. Zero gives minus infinity, so a caller that may meet silence puts a
// floor under its value first.
double dB(double linear) { return 20.0 * std::log10(linear); }

// The phase is in radians and the amplitude may pass 1.0. Each sample is worked out in double from
// its index, so no rounding error builds up along the signal.
std::vector<float> sine(std::size_t frames, double hz, double rate, double amplitude, double phase = 0.0)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate + phase));
    return v;
}

TEST(Limiter, PlanLimitsAndSizes)
{
    const auto p = Limiter::plan(256, 2, config(), 48000.0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->channels, 2);
    EXPECT_EQ(p->oversampledFrames, 1024);
    // The capacity is sized for 20 ms (0.02 x 48000 = 960 frames) although the configuration asks
    // for only 1 ms. The delay line then has one slot more, 3840 + 1 = 3841.
    EXPECT_EQ(p->lookaheadCapacity, 960 * 4);
    EXPECT_EQ(p->delayLength, 3841);
    EXPECT_EQ(p->slowWindow, 3360 * 4);
    EXPECT_EQ(p->fastWindow, 960 * 4);
    EXPECT_EQ(p->storage.prototypeFloats, 256);
    EXPECT_EQ(p->storage.halfband, 0);

    // A factor of 1 is planned as 2, so the capacity is 960 x 2.
    EXPECT_EQ(Limiter::plan(256, 1, config(1), 48000.0)->lookaheadCapacity, 960 * 2);
    // An oversized block is cut to 1048576 frames and not refused.
    EXPECT_EQ(Limiter::plan(2000000, 1, config(2), 48000.0)->oversampledFrames, 2 * 1048576);
    EXPECT_EQ(Limiter::plan(256, 1, config(4, 32, true), 48000.0)->storage.halfband, 1);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Limiter::plan(256, 2, config(), 0.0));
    EXPECT_FALSE(Limiter::plan(256, 2, config(), inf));
    EXPECT_FALSE(Limiter::plan(256, 2, config(), 3000001.0));
    EXPECT_FALSE(Limiter::plan(0, 2, config(), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 0, config(), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 17, config(), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 2, config(17), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 2, config(4, 3), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 2, config(4, 1025), 48000.0));
    // A negative or NaN look-ahead is refused here, whereas one that is merely too long is
    // shortened, as the 25 ms case of the next test shows.
    EXPECT_FALSE(Limiter::plan(256, 2, config(4, 64, false, -0.5), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 2, config(4, 64, false, nan), 48000.0));
    // Each halfband stage doubles the rate, so a cascade can reach 4 or 16 but not 6.
    EXPECT_FALSE(Limiter::plan(256, 2, config(6, 64, true), 48000.0));
    EXPECT_FALSE(Limiter::plan(256, 2, config(4, 64, true), 4000.0));
    // ceil(0.02 x rate) must be at least 2.
    EXPECT_FALSE(Limiter::plan(256, 1, config(), 50.0));
    // 0.02 x 50 gives 1 frame and 0.02 x 100 gives 2, so these two rates lie on either side of the
    // smallest look-ahead.
    EXPECT_TRUE(Limiter::plan(256, 1, config(), 100.0));
}

TEST(Limiter, LookaheadAndLatency)
{
    // Zero still yields the minimum of 2 frames, 1 ms is 48 frames, and 25 ms is held to the same
    // 960 frames as 20 ms.
    const struct
    {
        double ms;
        std::int32_t frames;
    } cases[] = {{0.0, 2}, {1.0, 48}, {20.0, 960}, {25.0, 960}};
    for (const auto& c : cases)
    {
        Limiter l;
        ASSERT_TRUE(Limiter::prepare(l, 256, 2, config(4, 64, false, c.ms), 48000.0));
        EXPECT_EQ(l.lookaheadFrames, c.frames) << c.ms;
        EXPECT_EQ(l.delayLines[0].delay, c.frames * 4);
        // One longer than the delay, so that the window spans both the newest sample and the one
        // just leaving the delay line. For 1 ms that is 193 entries around a delay of 192.
        EXPECT_EQ(l.peakWindow.length, c.frames * 4 + 1);
        // Latency is counted in frames at the input rate: 63 for the filters' round trip plus the
        // look-ahead, so 111 for 1 ms.
        EXPECT_EQ(Limiter::latency(l), 63 + c.frames);
    }
    Limiter cascade;
    ASSERT_TRUE(Limiter::prepare(cascade, 256, 2, config(4, 64, true, 1.0), 48000.0));
    // With the same tap setting the cascade's round trip is longer, 76 frames, so the latency has
    // to follow the filter type.
    EXPECT_EQ(Limiter::latency(cascade), 76 + 48);
}

// With the ceiling at 60 dBTP nothing is limited: the output is the oversampler's round trip,
// later by exactly the look-ahead frames.
TEST(Limiter, HighCeilingLeavesTheRoundTripDelayedByTheLookahead)
{
    for (bool halfband : {false, true})
    {
        const auto c = config(4, 64, halfband, 1.0);
        Limiter l;
        l.params.ceilingDbTp = 60.0;
        ASSERT_TRUE(Limiter::prepare(l, 64, 1, c, 48000.0));
        auto x = sine(2000, 3000.0, 48000.0, 0.9);
        // Kept for the reference path, because `process` overwrites `x`.
        const auto input = x;
        // 2000 is no multiple of 64, so the 32nd and last call carries only 16 frames.
        for (std::int32_t s = 0; s < 2000; s += 64)
        {
            float* p = x.data() + s;
            ASSERT_TRUE(Limiter::process(l, &p, 1, std::min(64, 2000 - s), nullptr));
        }

        // The reference is a bare oversampler of the same type and factor, run over all 2000
        // frames at once. It can match the limiter's 64-frame blocks only if the filter history
        // carries over between calls.
        korvane::dsp::Oversampler o;
        ASSERT_TRUE(korvane::dsp::Oversampler::prepare(o, halfband ? 1 : 0, 4, 1, 64, 48000.0));
        std::vector<float> up(8000), back(2000);
        const float* src = input.data();
        float* upDst = up.data();
        if (halfband)
            korvane::dsp::HalfbandCascade::up(o.cascade.front(), &src, 1, 2000, &upDst);
        else
            korvane::dsp::PolyphaseOversampler::up(o.polyphase, &src, 1, 2000, &upDst);
        const float* upSrc = up.data();
        float* backDst = back.data();
        korvane::dsp::Oversampler::down(o, &upSrc, 1, 2000, &backDst);

        const std::size_t look = static_cast<std::size_t>(l.lookaheadFrames);
        ASSERT_EQ(look, 48u);
        // The comparison is exact, so an idle gain stage must multiply by exactly 1. The first 48
        // outputs are the zeros the delay line starts with, and x[48] must equal back[0].
        for (std::size_t i = 0; i < 2000; ++i)
            ASSERT_EQ(x[i], i < look ? 0.0f : back[i - look]) << halfband << " " << i;
    }
}

TEST(Limiter, SettingsAreClamped)
{
    Limiter l;
    ASSERT_TRUE(Limiter::prepare(l, 256, 1, config(), 48000.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The ceiling is held between -200 and 60 dBTP, and NaN falls back to the default of -1.
    const struct
    {
        double asked, held;
    } ceilings[] = {{-200.5, -200.0}, {61.0, 60.0}, {nan, -1.0}, {-3.0, -3.0}};
    for (const auto& c : ceilings)
    {
        LimiterParams p;
        p.ceilingDbTp = c.asked;
        // The reset makes the next `set` take its ceiling at once. Without it, going from 60 to -1
        // would be a lowering that glides, and `ceilingDb` would still show the old value.
        Limiter::reset(l);
        Limiter::set(l, p);
        EXPECT_EQ(l.targetCeilingDb, c.held) << c.asked;
        EXPECT_EQ(l.ceilingDb, c.held) << c.asked;
    }

    LimiterParams p;
    p.releaseMs = 0.0;
    p.overCeilingDb = -3.0;
    p.kneeDb = 5.0;
    Limiter::set(l, p);
    // A zero release is raised to a time constant of 32 oversampled frames, about 0.17 ms at 192
    // kHz. The negative clip margin and the 5 dB knee are pulled to their limits of 0 and 1.
    EXPECT_EQ(l.releaseCoef, static_cast<float>(std::exp(-1.0 / 32.0)));
    EXPECT_EQ(l.overCeilingDb, 0.0);
    EXPECT_EQ(l.kneeDb, 1.0);
    p.releaseMs = nan;
    p.overCeilingDb = nan;
    p.kneeDb = nan;
    Limiter::set(l, p);
    // NaN selects the defaults: a release of 100 ms, which is 0.1 x 48000 x 4 = 19200 oversampled
    // frames, a margin of 1 dB and no knee.
    EXPECT_EQ(l.releaseCoef, static_cast<float>(std::exp(-1.0 / (0.1 * 48000.0 * 4.0))));
    EXPECT_NEAR(l.releaseTimeMs, 100.0, 0.05);
    EXPECT_EQ(l.overCeilingDb, 1.0);
    EXPECT_EQ(l.kneeDb, 0.0);
    EXPECT_EQ(l.kneeWidth, 0.0f);
    // With no knee the scale must be zero as well, not the infinity that a division by the width
    // would give.
    EXPECT_EQ(l.kneeScale, 0.0f);
    p.releaseMs = 1e300;
    Limiter::set(l, p);
    // For so long a release exp(-1/n) rounds to exactly 1, and a gain with that coefficient would
    // never recover. The coefficient has to stay below 1 even as a float.
    EXPECT_LT(l.releaseCoef, 1.0f);
}

TEST(Limiter, ShortTraceIsRefusedAndLeavesTheAudioAlone)
{
    Limiter l;
    ASSERT_TRUE(Limiter::prepare(l, 256, 1, config(), 48000.0));
    auto x = sine(100, 1000.0, 48000.0, 2.0);
    const auto before = x;
    std::vector<float> gain(400);
    LimiterTraces t;
    t.gainDb = gain.data();
    // Capacity counts oversampled frames: 100 frames at factor 4 need 400 entries, so 399 is one
    // short. The refusal has to come before the audio or the limiter is touched.
    t.capacity = 399;
    float* p = x.data();
    EXPECT_FALSE(Limiter::process(l, &p, 1, 100, &t));
    EXPECT_EQ(x, before);
    t.capacity = 400;
    EXPECT_TRUE(Limiter::process(l, &p, 1, 100, &t));
    EXPECT_NE(x, before);

    Limiter unprepared;
    EXPECT_FALSE(Limiter::process(unprepared, &p, 1, 100, nullptr));
    // `p` is a single pointer, so the channel count must be rejected before a second one is read.
    EXPECT_FALSE(Limiter::process(l, &p, 2, 100, nullptr));
    EXPECT_FALSE(Limiter::process(l, &p, 1, -1, nullptr));
    // With zero frames nothing is read, so null channel pointers are accepted.
    EXPECT_TRUE(Limiter::process(l, nullptr, 1, 0, nullptr));
}

// A tone faded in smoothly (so the filters add no overshoot) and then held: its oversampled
// peak settles at the held level.
std::vector<float> fadedDc(std::size_t frames, double level)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        // A raised cosine: 0 at frame 0, 0.5 at frame 1000 and 1 at frame 2000, where it meets the
        // held level without a step.
        const double fade = i < 2000 ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / 2000.0) : 1.0;
        v[i] = static_cast<float>(level * fade);
    }
    return v;
}

TEST(Limiter, PeakClipperCutsToTheClipLevel)
{
    Limiter l;
    l.params.peakClip = true;
    l.params.overCeilingDb = 1.0;
    l.params.kneeDb = 0.0;
    ASSERT_TRUE(Limiter::prepare(l, 4096, 1, config(), 48000.0));
    // The ceiling of -1 plus the margin of 1 puts the clip level at 0 dBTP. The tone is held at -1
    // + 2.55 = 1.55 dB, so the clipper has to cut 1.55 dB.
    auto x = fadedDc(4096, std::pow(10.0, (-1.0 + 2.55) / 20.0));
    std::vector<float> peak(4096 * 4), cut(4096 * 4);
    LimiterTraces t;
    t.peak = peak.data();
    t.clipCutDb = cut.data();
    t.capacity = 4096 * 4;
    float* p = x.data();
    ASSERT_TRUE(Limiter::process(l, &p, 1, 4096, &t));
    // The last entry lies well after the fade and the filters' delay, where the level is steady.
    const std::size_t last = peak.size() - 1;
    // The peak trace shows the level before clipping: it reads 1.55 dB and not the 0 dB that is
    // left afterwards.
    EXPECT_NEAR(dB(peak[last]), 1.55, 0.01);
    EXPECT_NEAR(cut[last], 1.55, 0.01);
    EXPECT_GT(l.clippedFrames, 0);
    EXPECT_EQ(l.clippedFramesTotal, l.clippedFrames);
    EXPECT_EQ(l.clipperFrames, 4096 * 4);
    // The level crosses the clip level once on its way up and never falls back, so there is a
    // single run and it holds every clipped frame.
    EXPECT_EQ(l.clipRuns, 1);
    EXPECT_EQ(l.longestRun, l.clippedFrames);
    // Cuts of 1.55 dB land in bin 15, which fits steps of 0.1 dB, with 1.55 midway between 1.5 and
    // 1.6. More than half of the clipped frames must be there, the rest coming from the fade.
    EXPECT_GT(l.clipHistogram[15], l.clippedFrames / 2);
    EXPECT_NEAR(l.maxClipDb, 1.55, 0.01);
    EXPECT_EQ(l.maxPeak, *std::max_element(peak.begin(), peak.end()));

    Limiter gentle;
    gentle.params = l.params;
    ASSERT_TRUE(Limiter::prepare(gentle, 4096, 1, config(), 48000.0));
    // At -0.5 dB the tone is over the ceiling but under the clip level. The clipper leaves it
    // alone and the gain stage alone takes off the 0.5 dB.
    auto y = fadedDc(4096, std::pow(10.0, (-1.0 + 0.5) / 20.0));
    std::vector<float> gain(4096 * 4);
    LimiterTraces g;
    g.gainDb = gain.data();
    g.capacity = 4096 * 4;
    float* q = y.data();
    ASSERT_TRUE(Limiter::process(gentle, &q, 1, 4096, &g));
    EXPECT_EQ(gentle.clippedFrames, 0);
    // This counts the frames that passed through the clipper, whether or not they were cut.
    EXPECT_EQ(gentle.clipperFrames, 4096 * 4);
    EXPECT_NEAR(gain.back(), -0.5, 0.01);
}

TEST(Limiter, ChannelCountChangeResetsFirst)
{
    Limiter l;
    ASSERT_TRUE(Limiter::prepare(l, 256, 2, config(), 48000.0));
    auto loud = sine(256, 1000.0, 48000.0, 3.0);
    float* one = loud.data();
    // A limiter prepared for two channels may be run with one. The sine at 3.0 peaks some 10.5 dB
    // over the ceiling, so a deep gain reduction is left behind.
    ASSERT_TRUE(Limiter::process(l, &one, 1, 256, nullptr));
    EXPECT_GT(l.maxPeak, 2.0f);
    EXPECT_LT(l.fastGainDb, -5.0f);
    std::vector<float> a(16, 0.0f), b(16, 0.0f);
    float* two[2] = {a.data(), b.data()};
    ASSERT_TRUE(Limiter::process(l, two, 2, 16, nullptr));
    // Exactly zero shows that the filters were cleared too: history left from the loud block would
    // have rung into these 16 silent frames.
    EXPECT_EQ(l.maxPeak, 0.0f);
    EXPECT_EQ(l.fastGainDb, 0.0f);
    EXPECT_EQ(l.lastChannels, 2);
}

TEST(Limiter, LowerCeilingGlidesUnlessJustReset)
{
    Limiter l;
    ASSERT_TRUE(Limiter::prepare(l, 256, 1, config(), 48000.0));
    std::vector<float> quiet(96, 0.0f);
    float* p = quiet.data();
    // One processed frame ends the just-reset state. Without it the next `set` would jump to the
    // new ceiling and there would be no glide to measure.
    ASSERT_TRUE(Limiter::process(l, &p, 1, 1, nullptr));
    LimiterParams lower;
    lower.ceilingDbTp = -7.0;
    Limiter::set(l, lower);
    EXPECT_EQ(l.targetCeilingDb, -7.0);
    EXPECT_EQ(l.ceilingDb, -1.0);
    // 2 ms at 48 kHz and factor 4 is 384 oversampled frames: one time constant.
    ASSERT_TRUE(Limiter::process(l, &p, 1, 96, nullptr));
    // The gap starts at -1 - -7 = 6 dB and shrinks by e after one time constant to about 2.207 dB,
    // which puts the ceiling near -4.793.
    EXPECT_NEAR(l.ceilingDb - -7.0, 6.0 * std::exp(-1.0), 1e-6);
    LimiterParams higher;
    higher.ceilingDbTp = -2.0;
    Limiter::set(l, higher);
    // Raising is immediate: the ceiling goes straight from about -4.79 to -2, with no frame
    // processed.
    EXPECT_EQ(l.ceilingDb, -2.0);

    Limiter::reset(l);
    Limiter::set(l, lower);
    EXPECT_EQ(l.ceilingDb, -7.0);

    // Channel-less calls move the glide too.
    Limiter idle;
    ASSERT_TRUE(Limiter::prepare(idle, 256, 1, config(), 48000.0));
    // Again a single frame to leave the just-reset state, this time without any channels.
    ASSERT_TRUE(Limiter::process(idle, nullptr, 0, 1, nullptr));
    Limiter::set(idle, lower);
    ASSERT_TRUE(Limiter::process(idle, nullptr, 0, 96, nullptr));
    // The expected gap is the same 6 / e, about 2.207 dB, as in the mono run.
    EXPECT_NEAR(idle.ceilingDb - -7.0, 6.0 * std::exp(-1.0) * std::exp(-1.0 / 384.0) / std::exp(-1.0 / 384.0), 1e-6);
}

TEST(Limiter, DualReleaseWaitsForTheSlowWindow)
{
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const std::int32_t frames = 8000;
    std::vector<float> signal(frames);
    for (auto& v : signal)
        v = noise(rng);
    // Each run works on its own copy of the signal with a new limiter, so the two gain traces
    // differ only by the release mode. The 8000 frames go in as one call although the limiter was
    // prepared for 1024.
    auto run = [&](bool dual) {
        Limiter l;
        l.params.dualRelease = dual;
        EXPECT_TRUE(Limiter::prepare(l, 1024, 1, config(), 48000.0));
        auto x = signal;
        std::vector<float> gain(static_cast<std::size_t>(frames) * 4);
        LimiterTraces t;
        t.gainDb = gain.data();
        t.capacity = frames * 4;
        float* p = x.data();
        EXPECT_TRUE(Limiter::process(l, &p, 1, frames, &t));
        return std::pair(gain, l.slowWarmup);
    };
    const auto [fast, warmup] = run(false);
    const auto [dual, unused] = run(true);
    ASSERT_EQ(warmup, 3360 * 4);
    // Until the slow window has filled, after 13440 oversampled frames or 70 ms, the dual release
    // must give the very same gain as the single one. The entry at `warmup` - 1 is judged by
    // neither loop.
    for (std::int32_t i = 0; i < warmup - 1; ++i)
        ASSERT_EQ(dual[static_cast<std::size_t>(i)], fast[static_cast<std::size_t>(i)]) << i;
    // Equality above would also hold if the dual release did nothing, so a difference must turn up
    // somewhere in the remaining entries.
    bool differs = false;
    for (std::size_t i = static_cast<std::size_t>(warmup); i < dual.size(); ++i)
        differs = differs || dual[i] != fast[i];
    EXPECT_TRUE(differs);
}

TEST(Limiter, BlockSizeDoesNotChangeTheOutput)
{
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    const std::int32_t frames = 3000;
    std::vector<float> a(frames), b(frames);
    for (std::int32_t i = 0; i < frames; ++i)
    {
        a[static_cast<std::size_t>(i)] = noise(rng);
        b[static_cast<std::size_t>(i)] = noise(rng);
    }
    // One NaN and one enormous sample, so that the handling of bad input must not depend on where
    // blocks begin either.
    a[100] = std::numeric_limits<float>::quiet_NaN();
    b[200] = 5e7f;
    for (bool halfband : {false, true})
    {
        auto run = [&](std::int32_t block) {
            Limiter l;
            l.params.peakClip = true;
            l.params.dualRelease = true;
            l.params.kneeDb = 0.5;
            EXPECT_TRUE(Limiter::prepare(l, 512, 2, config(4, 32, halfband), 44100.0));
            auto x = a, y = b;
            for (std::int32_t s = 0; s < frames; s += block)
            {
                float* p[2] = {x.data() + s, y.data() + s};
                EXPECT_TRUE(Limiter::process(l, p, 2, std::min(block, frames - s), nullptr));
            }
            // The right channel is appended to the left so that one comparison covers both.
            x.insert(x.end(), y.begin(), y.end());
            return x;
        };
        // The reference is a single call of 3000 frames, beyond the 512 prepared for. NaN never
        // equals itself, so the comparison below also fails if a NaN reaches the output.
        const auto whole = run(frames);
        for (std::int32_t block : {1, 1000})
            EXPECT_EQ(run(block), whole) << halfband << " " << block;
    }
}

// The up-sampling and the gain computation run apart (a whole stream brought up before any of
// it is limited), then brought down, give what `process` gives: the audio, the traces and the
// statistics, for calls longer than the largest chunk, a reset between, mono and stereo.
TEST(Limiter, UpSamplingApartFromTheGainComputationGivesWhatProcessGives)
{
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1.5f);
    const std::int32_t frames = 2999;
    std::vector<std::vector<float>> input(2, std::vector<float>(frames));
    for (auto& channel : input)
        for (float& x : channel)
            x = noise(rng);
    input[0][100] = std::numeric_limits<float>::quiet_NaN();
    input[1][200] = 5e7f;
    for (std::int32_t channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        // All that one run produces, gathered so that the two ways of running can be compared
        // field by field.
        struct Run
        {
            std::vector<std::vector<float>> audio;
            std::vector<float> gain, peak, cut;
            std::vector<double> statistics;
        };
        const auto run = [&](bool apart) {
            Limiter l;
            l.params.peakClip = true;
            l.params.dualRelease = true;
            l.params.kneeDb = 0.5;
            l.params.ceilingDbTp = -3.0;
            EXPECT_TRUE(Limiter::prepare(l, 700, channels, config(4, 32), 44100.0));
            Run r;
            r.audio.assign(input.begin(), input.begin() + channels);
            const std::size_t over = static_cast<std::size_t>(frames) * 4;
            // The filler of 9 exposes a trace entry that one way writes and the other leaves
            // alone.
            r.gain.assign(over, 9.0f);
            r.peak.assign(over, 9.0f);
            r.cut.assign(over, 9.0f);
            std::vector<std::vector<float>> oversampled(static_cast<std::size_t>(channels), std::vector<float>(over));
            // Two calls of more than the largest chunk each, with a glide and a reset between.
            for (const auto& [from, to] : {std::pair{0, 1600}, std::pair{1600, frames}})
            {
                if (from > 0)
                {
                    Limiter::reset(l);
                    l.params.ceilingDbTp = -6.0;
                    // Coming straight after a reset, the -6 dBTP applies from the first frame of
                    // the second call.
                    Limiter::set(l, l.params);
                }
                float* x[2];
                float* os[2];
                for (std::int32_t c = 0; c < channels; ++c)
                {
                    x[c] = r.audio[static_cast<std::size_t>(c)].data() + from;
                    os[c] = oversampled[static_cast<std::size_t>(c)].data() + static_cast<std::size_t>(from) * 4;
                }
                LimiterTraces t;
                // Trace offsets are in oversampled frames, so the second call starts writing at
                // entry 1600 x 4 = 6400.
                t.gainDb = r.gain.data() + from * 4;
                t.peak = r.peak.data() + from * 4;
                t.clipCutDb = r.cut.data() + from * 4;
                t.capacity = (to - from) * 4;
                if (!apart)
                {
                    EXPECT_TRUE(Limiter::process(l, x, channels, to - from, &t));
                    continue;
                }
                // The order is fixed: `upsample` fills `os`, `limitOversampled` rewrites it in
                // place, and `downsample` brings it back into `x`. The traces come from the middle
                // step.
                EXPECT_TRUE(Limiter::upsample(l, x, channels, to - from, os));
                EXPECT_TRUE(Limiter::limitOversampled(l, channels, to - from, &t, os));
                Limiter::downsample(l, os, channels, to - from, x);
            }
            r.statistics = {l.maxPeak,          l.fastGainDb,     l.slowGainDb,
                            l.ceilingDb,        static_cast<double>(l.clippedFrames),
                            static_cast<double>(l.clipperFrames), static_cast<double>(l.clipRuns),
                            static_cast<double>(l.longestRun),    l.maxClipDb};
            return r;
        };
        const Run whole = run(false);
        const Run apart = run(true);
        EXPECT_EQ(apart.audio, whole.audio);
        EXPECT_EQ(apart.gain, whole.gain);
        EXPECT_EQ(apart.peak, whole.peak);
        EXPECT_EQ(apart.cut, whole.cut);
        EXPECT_EQ(apart.statistics, whole.statistics);
        EXPECT_GT(whole.statistics[4], 0.0); // the peak clipper cut
    }
}

TEST(Limiter, ThePartsApartRefuseWhatTheyCannotRun)
{
    Limiter l;
    ASSERT_TRUE(Limiter::prepare(l, 256, 2, config(), 48000.0));
    auto x = sine(100, 1000.0, 48000.0, 2.0);
    // Filled with 7 so that any write made by a refused call shows up in the comparison further
    // down.
    std::vector<float> os(400, 7.0f);
    // Both entries may point at one buffer, because every call that is accepted here is mono.
    float* p[2] = {x.data(), x.data()};
    float* o[2] = {os.data(), os.data()};
    EXPECT_FALSE(Limiter::upsample(l, p, 1, 100, nullptr));
    EXPECT_FALSE(Limiter::upsample(l, p, 3, 100, o));
    EXPECT_FALSE(Limiter::limitOversampled(l, 1, 100, nullptr, nullptr));
    std::vector<float> gain(399);
    LimiterTraces t;
    t.gainDb = gain.data();
    t.capacity = 399;
    EXPECT_FALSE(Limiter::limitOversampled(l, 1, 100, &t, o));
    EXPECT_EQ(os, std::vector<float>(400, 7.0f));
    // After a mono block, a stereo one is refused (`process` would reset first).
    ASSERT_TRUE(Limiter::upsample(l, p, 1, 100, o));
    ASSERT_TRUE(Limiter::limitOversampled(l, 1, 100, nullptr, o));
    EXPECT_FALSE(Limiter::limitOversampled(l, 2, 100, nullptr, o));

    Limiter halfband;
    ASSERT_TRUE(Limiter::prepare(halfband, 256, 1, config(4, 32, true), 48000.0));
    // The separate parts work with the polyphase filters only; a limiter prepared with the cascade
    // must go through `process`.
    EXPECT_FALSE(Limiter::upsample(halfband, p, 1, 100, o));
    EXPECT_FALSE(Limiter::limitOversampled(halfband, 1, 100, nullptr, o));
}

struct PropertySetup
{
    LimiterConfig config;
    double ceiling;
};

const PropertySetup kPropertySetups[] = {{config(4, 64, false, 1.0), -1.0},
                                          {config(4, 32, true, 1.0), -1.0},
                                          {config(8, 32, false, 0.5), -0.3},
                                          {config(16, 32, true, 5.0), -2.0}};

// 10 ms fades in and out and a silent end that outlasts the limiter's latency: a hard step at
// either end is no steady signal and rings in any band-limited reading, the meter's final drain
// included.
void fadeEnds(std::vector<float>& x)
{
    const auto frames = static_cast<std::int32_t>(x.size());
    for (std::int32_t i = 0; i < frames; ++i)
    {
        // With 9600 frames the fade-out covers frames 8121 to 8600, and the last 1000 samples are
        // zero. Both fades fit in full only from 1960 frames on (480 + 480 + 1000).
        const std::int32_t toEnd = frames - 1000 - i;
        double fade = 1.0;
        if (i < 480)
            fade = 0.5 - 0.5 * std::cos(kPi * i / 480.0);
        else if (toEnd < 0)
            fade = 0.0;
        else if (toEnd < 480)
            fade = 0.5 - 0.5 * std::cos(kPi * toEnd / 480.0);
        x[static_cast<std::size_t>(i)] *= static_cast<float>(fade);
    }
}

/** Limits a stereo pair in blocks of 256 and returns its reading by the true-peak meter, dB. */
double limitAndMeasure(const PropertySetup& s, std::vector<float>& left, std::vector<float>& right,
                       const LimiterTraces* traces = nullptr, std::int32_t* delay = nullptr)
{
    const auto frames = static_cast<std::int32_t>(left.size());
    Limiter l;
    l.params.ceilingDbTp = s.ceiling;
    // The loop below passes the same trace pointers to every call. With traces the whole signal
    // must therefore go through as one block, or later blocks would overwrite the earlier entries.
    EXPECT_TRUE(Limiter::prepare(l, traces ? frames : 256, 2, s.config, 48000.0));
    if (delay)
        *delay = l.delayLines[0].delay;
    for (std::int32_t start = 0; start < frames; start += l.maxBlock)
    {
        float* q[2] = {left.data() + start, right.data() + start};
        EXPECT_TRUE(Limiter::process(l, q, 2, std::min(l.maxBlock, frames - start), traces));
    }
    korvane::analysis::TruePeakMeter meter;
    EXPECT_TRUE(meter.prepare(1024, 2, 48000.0));
    const float* m[2] = {left.data(), right.data()};
    EXPECT_TRUE(meter.feed(m, 2, frames));
    // Drains what the meter still holds, so that a peak near the end counts in the reading.
    meter.flush();
    return dB(meter.truePeak);
}

// Full-scale sines at many frequencies and phases through the limiter read within 0.1 dB of
// the ceiling on the true-peak meter. LIMITER_PROPERTY_RUNS raises the count of frequencies.
TEST(Limiter, SinesStayWithinATenthOfADecibelOfTheCeiling)
{
    int runs = 12;
    // Text that is not a number parses as 0 and is raised to one run.
    if (const char* env = std::getenv("LIMITER_PROPERTY_RUNS"))
        runs = std::max(1, std::atoi(env));
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> freq(20.0, 20000.0);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * kPi);
    for (const auto& s : kPropertySetups)
        for (int run = 0; run < runs; ++run)
        {
            // The first run of each setup uses 12 kHz, which has just four samples per cycle at 48
            // kHz. Depending on the phase the samples can all sit at 0.707 of the amplitude, 3 dB
            // under the true peak, so a limiter watching samples alone would miss it.
            const double hz = run == 0 ? 12000.0 : freq(rng);
            auto left = sine(9600, hz, 48000.0, 1.0, phase(rng));
            auto right = sine(9600, hz, 48000.0, 1.0, phase(rng));
            fadeEnds(left);
            fadeEnds(right);
            const double truePeak = limitAndMeasure(s, left, right);
            EXPECT_LE(truePeak, s.ceiling + 0.1) << hz << " Hz, factor " << s.config.oversampleFactor
                                                 << ", halfband " << s.config.halfband;
            // Near the top of the band the shorter filters attenuate; below it the limiter only
            // takes off what passes the ceiling.
            if (hz < 15000.0)
                EXPECT_GT(truePeak, s.ceiling - 0.2) << hz;
        }
}

// Loud white noise (some 18 dB over the ceiling at its peaks): at the oversampled rate the
// limited signal never passes the ceiling. After decimation the instant-attack gain steps
// leave some overshoot that the true-peak meter reads (0.3 to 0.6 dB here); it stays bounded.
TEST(Limiter, LoudNoiseIsHeldAtTheCeilingAtTheOversampledRate)
{
    std::mt19937 rng(77);
    std::normal_distribution<float> noise(0.0f, 2.0f);
    for (const auto& s : kPropertySetups)
    {
        const std::int32_t frames = 9600;
        // Mirrors the limiter's own minimum factor of 2, so that the traces are large enough for
        // any setup.
        const std::int32_t factor = std::max(2, s.config.oversampleFactor);
        std::vector<float> left(frames), right(frames);
        for (std::int32_t i = 0; i < frames; ++i)
        {
            left[static_cast<std::size_t>(i)] = noise(rng);
            right[static_cast<std::size_t>(i)] = noise(rng);
        }
        fadeEnds(left);
        fadeEnds(right);
        std::vector<float> gain(static_cast<std::size_t>(frames * factor)), peak(gain.size());
        LimiterTraces t;
        t.gainDb = gain.data();
        t.peak = peak.data();
        t.capacity = frames * factor;
        std::int32_t delay = 0;
        const double truePeak = limitAndMeasure(s, left, right, &t, &delay);
        double worst = -300.0;
        // The peak trace follows the incoming signal while the gain acts on the delayed one, so
        // gain[i] belongs to peak[i - delay]. With a delay of 192, gain[192] is paired with
        // peak[0].
        for (std::size_t i = static_cast<std::size_t>(delay); i < gain.size(); ++i)
            worst = std::max(worst, dB(std::max(peak[i - static_cast<std::size_t>(delay)], 1e-20f)) + gain[i]);
        EXPECT_LE(worst, s.ceiling + 1e-4) << "factor " << s.config.oversampleFactor;
        // The lower bound catches a limiter that takes off too much: the loudest frame has to come
        // within 0.01 dB of the ceiling.
        EXPECT_GT(worst, s.ceiling - 0.01);
        EXPECT_LE(truePeak, s.ceiling + 0.75) << "factor " << s.config.oversampleFactor;
    }
}

} // namespace

namespace {

// Takes the running hash and returns it updated, so that several buffers chain into one value and
// their order counts. The multiplication wraps modulo 2^64, which is well defined for unsigned
// integers.
std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t bytes)
{
    const auto* b = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

/** A loud stereo programme from an integer generator (the same samples everywhere): noise under
    a swelling envelope, a low sine, and now and then a burst far over full scale. */
std::vector<float> loudStereo(std::int32_t frames)
{
    // The channels lie one after the other, all of the left and then all of the right, so the
    // right one starts at index `frames`.
    std::vector<float> x(static_cast<std::size_t>(frames) * 2);
    std::uint32_t state = 12345u;
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::int32_t c = 0; c < 2; ++c)
        {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits of the state, divided by 2^23 and less 1, give noise from -1 up to
            // just under 1. The state advances once per channel, so left and right get different
            // noise.
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            const double swell = 1.5 + std::sin(2.0 * kPi * i / 11025.0);
            // Time is cut into stretches of 2205 frames (50 ms), and in each group of seven the
            // fourth is four times louder. The first burst covers frames 6615 to 8819.
            const double burst = (i / 2205) % 7 == 3 ? 4.0 : 1.0;
            const double low = 0.6 * std::sin(2.0 * kPi * 55.0 * i / 44100.0 + c);
            x[static_cast<std::size_t>(c) * static_cast<std::size_t>(frames) + static_cast<std::size_t>(i)] =
                static_cast<float>((noise * swell + low) * burst);
        }
    return x;
}

} // namespace

// The gain stage's every output keeps its recorded bits: the audio, the three traces and the
// clipper's statistics, for each pairing of the peak clipper (with and without a knee) and the
// dual release, under a steady ceiling and under one that is lowered and raised between blocks
// (so that it glides within some stretches and holds in others).
TEST(Limiter, GainStagesKeepTheirRecordedBits)
{
    struct Case {
        const char* name;
        bool clip;
        double kneeDb;
        bool dual;
        bool moving;
        std::uint64_t hash;
    };
    // The hashes cover exact bits, so any change to the rounding or order of the gain arithmetic,
    // or to the order in which the test hashes its data, alters them.
    const Case cases[] = {
        {"plain", false, 0.0, false, false, 0x9c41a05858e36095ull},
        {"plain, moving ceiling", false, 0.0, false, true, 0x2142bc2369c6dc1aull},
        {"dual", false, 0.0, true, false, 0xbefd478942eda6abull},
        {"dual, moving ceiling", false, 0.0, true, true, 0x48393e5b352f327bull},
        {"hard clip", true, 0.0, false, false, 0x724b5dfe66feb034ull},
        {"knee clip", true, 0.5, false, false, 0xb5db56b682a3d19aull},
        {"knee clip, dual", true, 0.5, true, false, 0x9cfb5fea7ffb241eull},
        {"knee clip, dual, moving ceiling", true, 1.0, true, true, 0x744b3a2211eb4715ull},
    };
    constexpr std::int32_t kFrames = 3 * 44100;
    constexpr std::int32_t kBlock = 256;
    const std::vector<float> source = loudStereo(kFrames);
    for (const Case& k : cases)
    {
        Limiter l;
        l.params.peakClip = k.clip;
        l.params.kneeDb = k.kneeDb;
        l.params.overCeilingDb = 1.5;
        l.params.dualRelease = k.dual;
        l.params.releaseMs = 40.0;
        ASSERT_TRUE(Limiter::prepare(l, kBlock, 2, config(), 44100.0)) << k.name;
        std::vector<float> x = source;
        const std::size_t wide = static_cast<std::size_t>(kBlock) * 4;
        // These hold one block and are overwritten by the next, so they are hashed inside the
        // loop.
        std::vector<float> gain(wide), peak(wide), cut(wide);
        std::uint64_t h = 1469598103934665603ull;
        for (std::int32_t s = 0, block = 0; s < kFrames; s += kBlock, ++block)
        {
            // The ceiling moves in the middle of every 40 blocks: down to -4 at block 20, up to
            // -0.5 at block 60, down again at block 100.
            if (k.moving && block % 40 == 20)
            {
                // `set` takes a whole set of parameters, so starting from the current ones keeps
                // the clipper and release settings of the case.
                LimiterParams p = l.params;
                p.ceilingDbTp = (block / 40) % 2 == 0 ? -4.0 : -0.5;
                Limiter::set(l, p);
            }
            const std::int32_t n = std::min(kBlock, kFrames - s);
            float* ch[2] = {x.data() + s, x.data() + kFrames + s};
            LimiterTraces t{gain.data(), peak.data(), n * 4, cut.data()};
            ASSERT_TRUE(Limiter::process(l, ch, 2, n, &t)) << k.name;
            // Only n x 4 entries are hashed: the last block has 204 frames, and the rest of each
            // buffer still holds the block before.
            for (const std::vector<float>* trace : {&gain, &peak, &cut})
                h = fnv1a(h, trace->data(), static_cast<std::size_t>(n) * 4 * sizeof(float));
        }
        h = fnv1a(h, x.data(), x.size() * sizeof(float));
        // Widened to 64 bits before hashing, so the hash depends on the values and not on the
        // widths of the fields.
        const std::int64_t counts[] = {l.clippedFrames, l.clipperFrames, l.clipRuns, l.clippedFramesTotal,
                                       l.longestRun, l.currentRun, l.warmupCount};
        h = fnv1a(h, counts, sizeof counts);
        h = fnv1a(h, l.clipHistogram.data(), sizeof l.clipHistogram);
        const float levels[] = {l.maxClipDb, l.fastGainDb, l.slowGainDb, l.maxPeak};
        h = fnv1a(h, levels, sizeof levels);
        // On a mismatch the new hash is printed in the form the table uses.
        EXPECT_EQ(h, k.hash) << k.name << ": 0x" << std::hex << h << "ull";
        // Makes sure that the clipping cases really clip; otherwise their hashes would say nothing
        // about the clipper.
        if (k.clip)
            EXPECT_GT(l.clippedFrames, 1000) << k.name;
    }
}
