/*
 * Checks a stage that works on the side signal, the difference of two channels, narrowing its bass
 * and lifting its highs. prepare fixes the channel count and rate, the setters clamp their values
 * and start fades, and process advances those fades while it changes the audio in place. The tests
 * compare exact samples where nothing should change, and levels or ramp states where something
 * should.
 */
#include "core/mastering/stereo/MidSideStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using korvane::mastering::MidSideStage;

constexpr double kPi = 3.141592653589793;

struct Stereo
{
    std::vector<float> left, right;
    // Points into this object's own vectors, which are declared first and so are built first. The
    // copy constructor aims it afresh; a memberwise copy would leave it on the source's samples.
    float* channels[2];
    explicit Stereo(int frames) : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)), channels{left.data(), right.data()} {}
    Stereo(const Stereo& o) : left(o.left), right(o.right), channels{left.data(), right.data()} {}
};

Stereo noise(int frames, unsigned seed)
{
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, 0.3f);
    for (int i = 0; i < frames; ++i)
    {
        s.left[static_cast<std::size_t>(i)] = n(rng);
        s.right[static_cast<std::size_t>(i)] = n(rng);
    }
    return s;
}

TEST(MidSideStage, FullWidthPassesBitExact)
{
    // Width 1 and an air gain of 0 have to leave the samples untouched bit for bit, so rounding
    // from splitting and summing the bands would fail this test.
    MidSideStage st;
    ASSERT_TRUE(st.prepare(2, 48000.0));
    st.setMonoBass(true, 120.0f, 1.0f);
    st.setStereoAir(false, 6000.0f, 0.0f);
    st.setBypass(false);
    const Stereo in = noise(5000, 3);
    Stereo out = in;
    out.channels[0] = out.left.data();
    out.channels[1] = out.right.data();
    for (int at = 0; at < 5000; at += 1000)
    {
        float* p[2] = {out.left.data() + at, out.right.data() + at};
        ASSERT_TRUE(st.process(p, 2, 1000));
    }
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(MidSideStage, ZeroWidthRemovesAntiPhaseBassAndKeepsInPhase)
{
    const double rate = 48000.0;
    const int frames = 48000;
    MidSideStage st;
    ASSERT_TRUE(st.prepare(2, rate));
    st.setMonoBass(true, 120.0f, 0.0f);
    st.setStereoAir(false, 6000.0f, 0.0f);

    Stereo anti(frames), same(frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = static_cast<float>(0.5 * std::sin(2.0 * kPi * 40.0 * i / rate));
        const auto h = static_cast<float>(0.5 * std::sin(2.0 * kPi * 2000.0 * i / rate));
        // Opposite signs put the whole signal into the side and leave the mid empty, while the
        // other pair has an empty side.
        anti.left[static_cast<std::size_t>(i)] = v + h;
        anti.right[static_cast<std::size_t>(i)] = -v - h;
        same.left[static_cast<std::size_t>(i)] = v;
        same.right[static_cast<std::size_t>(i)] = v;
    }
    const Stereo sameIn = same;
    ASSERT_TRUE(st.process(anti.channels, 2, frames));

    // The side of the second half holds the 2 kHz part only (the crossover sums flat), the
    // 40 Hz part is gone.
    double lowBand = 0.0, residual = 0.0;
    // The first half is skipped to let the filters settle. lowBand gathers the energy of the whole
    // side, residual that of the 2 kHz part expected to remain. Levels are compared, not samples,
    // so a phase shift does no harm: both should be near 0.354, whereas a surviving 40 Hz part
    // would give 0.5.
    for (int i = frames / 2; i < frames; ++i)
    {
        const double side = (anti.left[static_cast<std::size_t>(i)] - anti.right[static_cast<std::size_t>(i)]) * 0.5;
        const double h = 0.5 * std::sin(2.0 * kPi * 2000.0 * i / rate);
        lowBand += side * side;
        residual += h * h;
    }
    const double sideRms = std::sqrt(lowBand / (frames / 2));
    EXPECT_NEAR(sideRms, std::sqrt(residual / (frames / 2)), 0.005);

    MidSideStage st2;
    ASSERT_TRUE(st2.prepare(2, rate));
    st2.setMonoBass(true, 120.0f, 0.0f);
    ASSERT_TRUE(st2.process(same.channels, 2, frames));
    EXPECT_EQ(same.left, sameIn.left);
    EXPECT_EQ(same.right, sameIn.right);
}

TEST(MidSideStage, SettersClamp)
{
    MidSideStage st;
    ASSERT_TRUE(st.prepare(2, 48000.0));
    struct Case
    {
        float bassHz, wantBass, airHz, wantAir, gain, wantGain;
    };
    const Case cases[] = {
        {10.0f, 20.0f, 1000.0f, 3000.0f, 9.0f, 6.0f},
        {30000.0f, 21600.0f, 20000.0f, 12000.0f, -2.0f, 0.0f},
        {NAN, 21600.0f, INFINITY, 12000.0f, NAN, 0.0f},
    };
    for (const Case& c : cases)
    {
        st.setMonoBass(true, c.bassHz, 0.5f);
        st.setStereoAir(true, c.airHz, c.gain);
        EXPECT_EQ(st.monoBassHz, c.wantBass);
        EXPECT_EQ(st.airHz, c.wantAir);
        EXPECT_EQ(st.airGainDb, c.wantGain);
    }
    st.setLowWidth(7.0f);
    EXPECT_EQ(st.lowWidth, 1.0f);
    st.setLowWidth(NAN);
    EXPECT_EQ(st.lowWidth, 1.0f);
}

TEST(MidSideStage, AirFadesIn960FramesAtHundredthDecibelSteps)
{
    MidSideStage st;
    ASSERT_TRUE(st.prepare(2, 48000.0));
    st.setMonoBass(false, 120.0f, 0.0f);
    st.setStereoAir(true, 6000.0f, 0.0f);
    Stereo first = noise(256, 1);
    ASSERT_TRUE(st.process(first.channels, 2, 256));

    // The stage has already processed audio at 0 dB, so this change fades over 960 frames, 20 ms
    // at 48 kHz.
    st.setStereoAir(true, 6000.0f, 3.0f);
    ASSERT_EQ(st.airGainRamp.length, 960);
    Stereo half = noise(480, 2);
    ASSERT_TRUE(st.process(half.channels, 2, 480));
    const double hundredths = st.designedAirGainDb * 100.0;
    EXPECT_NEAR(hundredths, std::round(hundredths), 1e-3);
    // Halfway through, 480 of 960 frames, the gain is half of 3 dB, give or take the rounding to
    // hundredths.
    EXPECT_NEAR(st.designedAirGainDb, 1.5, 0.006);
    // 480 + 479 leaves the fade one frame short of its end; the single frame after it must finish
    // the fade and land on exactly 3 dB.
    Stereo s = noise(479, 3);
    ASSERT_TRUE(st.process(s.channels, 2, 479));
    EXPECT_TRUE(st.airGainRamp.running());
    Stereo t = noise(1, 4);
    ASSERT_TRUE(st.process(t.channels, 2, 1));
    EXPECT_FALSE(st.airGainRamp.running());
    EXPECT_EQ(st.designedAirGainDb, 3.0f);
    EXPECT_GT(st.meteredFrames, 0);
    EXPECT_GT(st.sideOutAirEnergy, st.sideInAirEnergy);
}

TEST(MidSideStage, PrepareAndProcessArguments)
{
    MidSideStage st;
    EXPECT_FALSE(st.prepare(3, 48000.0));
    EXPECT_FALSE(st.prepared);
    // A rate of zero is not refused but replaced by 48000, which also gives the ramps their 960
    // frames.
    EXPECT_TRUE(st.prepare(2, 0.0));
    EXPECT_EQ(st.rate, 48000.0);
    EXPECT_EQ(st.widthRamp.length, 960);

    // One channel passes untouched while fades advance.
    st.setMonoBass(true, 120.0f, 0.0f);
    std::vector<float> mono(2000, 0.25f);
    float* one[] = {mono.data()};
    ASSERT_TRUE(st.process(one, 1, 1000));
    st.setLowWidth(0.5f);
    EXPECT_TRUE(st.widthRamp.running());
    // 1000 frames outlast the 960-frame ramp, so the fade finishes although the one channel has no
    // side to change. A stage prepared for two channels accepts one, but not three.
    ASSERT_TRUE(st.process(one, 1, 1000));
    EXPECT_FALSE(st.widthRamp.running());
    EXPECT_EQ(mono, std::vector<float>(2000, 0.25f));
    EXPECT_FALSE(st.process(one, 3, 10));
    EXPECT_FALSE(st.process(one, 1, -1));
}

} // namespace
