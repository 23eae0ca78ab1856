/*
 * Tests the compressor from the inside out: the static gain curve alone, then the level detector
 * that drives it, then the whole processor on mono buffers. Detector settings take effect through
 * configure() or setSampleRate(), while the compressor needs prepare(), then setParams(), then
 * process(), which rewrites the buffers in place. A flat curve isolates delay and make-up from
 * gain reduction, so those outputs can be compared exactly.
 */
#include "core/mastering/compressor/Compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::mastering::Compressor;
using korvane::mastering::CompressorCurve;
using korvane::mastering::CompressorDetector;
using korvane::mastering::CompressorParams;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CompressorCurve, StaticCurveValues)
{
    // The fields run threshold, ratio, knee, range and mode, so this is a 2:1 curve at -18 dB with
    // a 6 dB knee.
    const CompressorCurve soft{-18.0, 2.0, 6.0, 60.0, 0};
    struct Case
    {
        CompressorCurve curve;
        double level;
        double gain;
    };
    // At the threshold the knee gives -0.5 * 3 * 3 / 12 = -0.375 dB. At its upper edge, -15, it
    // gives -0.5 * 36 / 12 = -1.5 dB, which meets the straight line. Mode 1 lifts a level 12 dB
    // under by 12 * (1 - 1/2) = 6 dB, and mode 2 lowers it by 12 * (3 - 1) = 24 dB. A range of 5
    // stops the -9 dB of mode 0 at -5, and a NaN level or mode 3 gives no gain.
    const Case cases[] = {
        {soft, -18.0, -0.375},
        {soft, -21.0, 0.0},
        {soft, -40.0, 0.0},
        {soft, -15.0, -1.5},
        {soft, 0.0, -9.0},
        {soft, kNaN, 0.0},
        {{-18.0, 2.0, 6.0, 60.0, 3}, 0.0, 0.0},
        {{-18.0, 2.0, 0.0, 60.0, 1}, -30.0, 6.0},
        {{-18.0, 3.0, 0.0, 60.0, 2}, -30.0, -24.0},
        {{-18.0, 2.0, 0.0, 5.0, 0}, 0.0, -5.0},
        {{-18.0, 1.0, 0.0, 60.0, 0}, 0.0, 0.0},
        {{-18.0, 1.0, 0.0, 60.0, 2}, -60.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.curve.gainDb(c.level), c.gain) << c.level << " mode " << c.curve.mode;
}

TEST(CompressorDetector, ConfigureSanitisesTheCurve)
{
    struct Case
    {
        double range, ratio, knee;
        double wantRange, wantRatio, wantKnee;
    };
    // NaN falls back to the value that does nothing: range 0, ratio 1, knee 0. Out-of-range values
    // go to the nearest bound, so a range of 1000 becomes 400 and a ratio of 0.5 becomes 1.
    const Case cases[] = {
        {0.0, 2.0, 6.0, 0.0, 2.0, 6.0},
        {-3.0, 2.0, 6.0, 0.0, 2.0, 6.0},
        {kNaN, kNaN, kNaN, 0.0, 1.0, 0.0},
        {1000.0, 0.5, -1.0, 400.0, 1.0, 0.0},
    };
    for (const Case& c : cases)
    {
        CompressorDetector d;
        d.settings.rangeDb = c.range;
        d.settings.ratio = c.ratio;
        d.settings.kneeDb = c.knee;
        d.settings.thresholdDb = kNaN;
        d.setSampleRate(48000.0);
        EXPECT_EQ(d.curve.rangeDb, c.wantRange);
        EXPECT_EQ(d.curve.ratio, c.wantRatio);
        EXPECT_EQ(d.curve.kneeDb, c.wantKnee);
        EXPECT_EQ(d.curve.thresholdDb, 0.0);
        for (int mode : {0, 1, 2})
        {
            // Set on the curve directly, so no configure() runs in between. The threshold is 0 by
            // now, which puts -60 and 20 on either side of it: whichever side a mode acts on, a
            // zero range or a ratio of 1 must leave no gain.
            d.curve.mode = mode;
            if (c.wantRange == 0.0 || c.wantRatio == 1.0)
                EXPECT_EQ(d.curve.gainDb(-60.0) + d.curve.gainDb(20.0), 0.0);
        }
    }
}

TEST(CompressorDetector, LinkedChannelsAndKindSwitch)
{
    CompressorDetector d;
    // Zero times let the envelope reach its target within one frame, so a single next() call can
    // be compared with the static curve.
    d.settings.attackMs = 0.0;
    d.settings.releaseMs = 0.0;
    d.setSampleRate(48000.0);
    const float a[] = {0.5f};
    // Opposite in sign to the other channel: linking has to work on magnitudes, as a signed mean
    // of 0.5 and -0.5 would cancel to silence.
    const float b[] = {-0.5f};
    const float* both[] = {a, b};
    const float* one[] = {b};
    const float expected = static_cast<float>(d.curve.gainDb(20.0 * std::log10(0.5)));
    for (int link : {0, 1})
    {
        d.settings.link = link;
        d.configure();
        EXPECT_EQ(d.next(both, 2, 0), expected) << link;
        EXPECT_EQ(d.next(one, 1, 0), expected) << link;
    }
    // Peak follows at once; switching to RMS squares the state so the level holds.
    EXPECT_EQ(d.state, 0.5f);
    d.settings.detector = 1;
    d.configure();
    // The peak state holds a level and the RMS state its square. configure() converts 0.5 to 0.25
    // and back again, so changing the kind causes no jump in level.
    EXPECT_EQ(d.state, 0.25f);
    d.settings.detector = 0;
    d.configure();
    EXPECT_EQ(d.state, 0.5f);
}

// One channel in the pointer-array form that process() takes. The pointer refers to this object's
// own vector, so a copy would still point at the source's samples, and resizing the vector would
// leave it dangling. The vector is declared first because the pointer is initialised from it.
struct Mono
{
    std::vector<float> samples;
    float* channels[1];
    explicit Mono(int frames, float value = 0.0f) : samples(static_cast<std::size_t>(frames), value), channels{samples.data()} {}
};

CompressorParams neutral()
{
    CompressorParams p;
    p.ratio = 1.0;
    return p;
}

TEST(Compressor, AutoMakeupIsHalfTheCurveAtFullScale)
{
    // At 0 dB the curve is 18 dB over the threshold and gives -9 dB at ratio 2, so half of it is
    // 4.5 dB. With a range of 3 the curve stops at -3 dB, and the make-up is 1.5 dB.
    for (const auto& [range, want] : {std::pair{60.0, 4.5}, std::pair{3.0, 1.5}})
    {
        Compressor c;
        ASSERT_TRUE(Compressor::prepare(c, 256, 2, 48000.0, 1.0));
        CompressorParams p;
        p.kneeDb = 0.0;
        p.rangeDb = range;
        p.autoMakeup = true;
        Compressor::setParams(c, p);
        EXPECT_EQ(c.makeupTargetDb, want);
        // The first parameters after prepare() are taken without a ramp, so the current value
        // already equals the target.
        EXPECT_EQ(c.makeupCurrentDb, want);
    }
}

TEST(Compressor, LookaheadDelaysByItsFrames)
{
    Compressor c;
    ASSERT_TRUE(Compressor::prepare(c, 512, 1, 48000.0, 5.0));
    CompressorParams p = neutral();
    p.lookaheadMs = 5.0;
    Compressor::setParams(c, p);
    EXPECT_EQ(c.lookaheadSamples, 240);
    Mono m(512);
    m.samples[10] = 0.75f;
    // 5 ms at 48 kHz is 240 frames, so the impulse at frame 10 must come out unscaled at frame
    // 250, with exact zeros elsewhere.
    ASSERT_TRUE(Compressor::process(c, m.channels, 1, 512, nullptr, 0, nullptr, 0));
    for (int i = 0; i < 512; ++i)
        EXPECT_EQ(m.samples[static_cast<std::size_t>(i)], i == 250 ? 0.75f : 0.0f) << i;

    // A 0 ms look-ahead still gets 1 ms of capacity (the chain's max(1, ms)) and no delay.
    Compressor z;
    ASSERT_TRUE(Compressor::prepare(z, 64, 1, 48000.0, 1.0));
    Compressor::setParams(z, neutral());
    EXPECT_EQ(z.capacitySamples, 48);
    EXPECT_EQ(z.lookaheadSamples, 0);
}

TEST(Compressor, MakeupChangeRampsOverExactly30ms)
{
    const double rate = 8000.0;
    Compressor c;
    ASSERT_TRUE(Compressor::prepare(c, 1024, 1, rate, 1.0));
    CompressorParams p = neutral();
    p.makeupDb = 3.0;
    Compressor::setParams(c, p);
    // 30 ms at 8 kHz is 240 frames. The frame numbers checked below rest on this, so the test
    // stops here if it fails.
    ASSERT_EQ(c.rampLength, 240);

    // The first block after preparation has the full make-up from its first frame.
    Mono first(64, 0.5f);
    ASSERT_TRUE(Compressor::process(c, first.channels, 1, 64, nullptr, 0, nullptr, 0));
    // Computed with ::exp10 and rounded to float before the multiplication, because the comparison
    // is exact and another power function could differ in the last bit.
    const float at3 = 0.5f * static_cast<float>(::exp10(3.0 / 20.0));
    EXPECT_EQ(first.samples[63], at3);

    p.makeupDb = 6.0;
    Compressor::setParams(c, p);
    Mono m(400, 0.5f);
    ASSERT_TRUE(Compressor::process(c, m.channels, 1, 400, nullptr, 0, nullptr, 0));
    const float at6 = 0.5f * static_cast<float>(::exp10(6.0 / 20.0));
    // Frame 238 is the 239th of the 240 ramp steps and still falls short of the target. Frame 239
    // completes the ramp and must hit the new gain exactly, not merely come close.
    EXPECT_NE(m.samples[238], at6);
    EXPECT_GT(m.samples[238], at3);
    for (int i = 239; i < 400; ++i)
        EXPECT_EQ(m.samples[static_cast<std::size_t>(i)], at6) << i;

    // After a reset the new make-up applies at once again.
    Compressor::reset(c);
    p.makeupDb = 0.0;
    Compressor::setParams(c, p);
    Mono r(8, 0.5f);
    ASSERT_TRUE(Compressor::process(c, r.channels, 1, 8, nullptr, 0, nullptr, 0));
    EXPECT_EQ(r.samples[0], 0.5f);
}

TEST(Compressor, CompressesALoudSignalAndWritesTheProbe)
{
    Compressor c;
    ASSERT_TRUE(Compressor::prepare(c, 4800, 1, 48000.0, 1.0));
    CompressorParams p;
    p.kneeDb = 0.0;
    Compressor::setParams(c, p);
    Mono m(4800, 0.5f);
    std::vector<float> probe(4800);
    ASSERT_TRUE(Compressor::process(c, m.channels, 1, 4800, nullptr, 0, probe.data(), 4800));
    // 0.5 is -6.02 dBFS: 12 dB over -18 at ratio 2 settles near -6 dB after ten attack times.
    EXPECT_NEAR(probe.back(), (20.0 * std::log10(0.5) + 18.0) * -0.5, 0.01);
    // The probe holds the gain in dB for each frame. As the input is constant, the last output is
    // 0.5 scaled by the last probe value, about 0.251.
    EXPECT_NEAR(m.samples.back(), 0.5 * std::pow(10.0, probe.back() / 20.0), 1e-6);
    // A probe buffer one frame shorter than the block is refused.
    EXPECT_FALSE(Compressor::process(c, m.channels, 1, 4800, nullptr, 0, probe.data(), 4799));
}

TEST(Compressor, RefusesBadArguments)
{
    Compressor c;
    EXPECT_FALSE(Compressor::prepare(c, 0, 1, 48000.0, 1.0));
    EXPECT_FALSE(Compressor::prepare(c, 64, 17, 48000.0, 1.0));
    EXPECT_FALSE(Compressor::prepare(c, 64, 1, 0.0, 1.0));
    EXPECT_FALSE(Compressor::prepare(c, 64, 1, 3000001.0, 1.0));
    EXPECT_FALSE(Compressor::prepare(c, 64, 1, 48000.0, 250.001));
    EXPECT_FALSE(Compressor::prepare(c, 64, 1, 48000.0, -1.0));
    // Negative zero compares equal to zero and is accepted, unlike -1. This success also leaves
    // the compressor prepared for one channel, so the refusals below come from the arguments
    // themselves.
    EXPECT_TRUE(Compressor::prepare(c, 64, 1, 48000.0, -0.0));
    Mono m(8);
    float* two[] = {m.samples.data(), m.samples.data()};
    EXPECT_FALSE(Compressor::process(c, two, 2, 8, nullptr, 0, nullptr, 0));
    EXPECT_FALSE(Compressor::process(c, m.channels, 1, -1, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(Compressor::process(c, m.channels, 1, 0, nullptr, 0, nullptr, 0));
}

} // namespace

namespace {

TEST(CompressorDetector, SilenceShortCutMatchesSilentFrames)
{
    for (int detector : {0, 1})
    {
        CompressorDetector d;
        d.settings.detector = detector;
        d.settings.thresholdDb = -40.0;
        d.setSampleRate(48000.0);
        std::vector<float> loud(2000, 0.7f);
        const float* ch[] = {loud.data()};
        for (int i = 0; i < 2000; ++i)
            d.next(ch, 1, i);
        // Copied after the loud stretch, so the frame-by-frame release and the shortcut start from
        // the same charged state. The results must be equal, not just close, for peak and RMS
        // alike.
        CompressorDetector walked = d;
        std::vector<float> zeros(30000, 0.0f);
        const float* z[] = {zeros.data()};
        for (int i = 0; i < 30000; ++i)
            walked.next(z, 1, i);
        d.advanceSilent(30000);
        EXPECT_EQ(d.state, walked.state) << detector;
        EXPECT_EQ(d.envelope, walked.envelope) << detector;
    }
}

} // namespace
