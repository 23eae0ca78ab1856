/*
 * Checks lane times, settled gains, release tails and argument handling of an EQ band's dynamics.
 * laneTimes is tested alone; the other tests use a LaneDynamics, several of them through Rig,
 * which pairs it with the Band that it drives. A sine is fed as audio and usually as key too, then
 * the unit's state and the dynamic gain written into the band are read back.
 */
#include "core/dynamiceq/LaneDynamics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using korvane::dynamiceq::LaneDynamics;
using korvane::dynamiceq::LaneTiming;
using korvane::dynamiceq::laneTimes;
using korvane::eq::Band;
using korvane::eq::BandParams;

constexpr double kPi = 3.141592653589793;
constexpr double kRate = 48000.0;

TEST(LaneTimes, FollowTheLaneFrequencyAndQ)
{
    struct Case
    {
        double hz, q, attack, release;
    };
    // At 50 Hz, 2.5 cycles last 50 ms and three times that gives the 150 ms release. At 1 kHz the
    // same product is 7.5 ms, which the shortest base release raises to 12 ms.
    const Case cases[] = {
        {1000.0, 1.0, 2.5, 12.0},
        {50.0, 0.7, 50.0, 150.0},
        {60.0, 20.0, 2500.0 / 60.0, 125.0},
    };
    for (const Case& c : cases)
    {
        const auto [attack, release] = laneTimes(LaneTiming{}, kRate, c.hz, c.q, 0.5, 0.5);
        EXPECT_NEAR(attack, c.attack, 1e-9) << c.hz;
        EXPECT_NEAR(release, c.release, 1e-9) << c.hz;
    }
    // Knobs at 0 and 1 scale by a quarter and by four.
    EXPECT_NEAR(laneTimes(LaneTiming{}, kRate, 50.0, 0.7, 0.0, 1.0).first, 12.5, 1e-9);
    // The range of 4 octaves is centred on knob 0.5, so knob 1 lies two octaves up and 150 ms
    // becomes 600 ms.
    EXPECT_NEAR(laneTimes(LaneTiming{}, kRate, 50.0, 0.7, 0.0, 1.0).second, 600.0, 1e-9);
}

// Lane 0 sits at 1 kHz, the frequency of the test sine, so the detector passes it. An amplitude of
// 0.9 has a mean square of 0.405, about -3.9 dB, far above the fixed threshold of -40 dB.
BandParams dynamicBand(double rangeDb, bool autoThreshold)
{
    BandParams p;
    p.on = true;
    p.dynOn = true;
    p.dynRangeDb = rangeDb;
    p.dynThrAuto = autoThreshold;
    p.dynThrDb = -40.0;
    p.lanes[0].freq = 1000.0;
    p.lanes[0].Q = 1.0;
    return p;
}

struct Rig
{
    Band band;
    LaneDynamics dyn;
    std::vector<float> left, right, keyL, keyR;

    explicit Rig(const BandParams& p)
    {
        EXPECT_TRUE(band.prepare(2, kRate, 30.0));
        EXPECT_TRUE(dyn.prepare(2, kRate));
        dyn.arm();
        apply(p);
    }
    void apply(const BandParams& p)
    {
        band.setParams(p);
        dyn.setParams(p);
    }
    /** Runs `blocks` blocks of 256 frames of a 1 kHz sine of `amplitude` (as audio and key). */
    bool run(int blocks, float amplitude, bool withKey, std::vector<double>* gains = nullptr,
             float keyValue = std::numeric_limits<float>::quiet_NaN())
    {
        // The phase runs on from block to block within one call but starts again at zero in the
        // next call.
        bool ok = true;
        for (int b = 0; b < blocks; ++b)
        {
            left.assign(256, 0.0f);
            for (int i = 0; i < 256; ++i)
                left[static_cast<std::size_t>(i)] =
                    amplitude * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * (b * 256 + i) / kRate));
            right = left;
            keyL = left;
            keyR = right;
            // The key buffers are copies, so the bad sample reaches the detector while the audio
            // itself stays finite.
            if (!std::isnan(keyValue))
                keyL[7] = keyValue;
            float* audio[] = {left.data(), right.data()};
            const float* key[] = {keyL.data(), keyR.data()};
            // process stands left of && so that it still runs after an earlier block has failed.
            ok = dyn.process(audio, withKey ? key : nullptr, 2, 256, band) && ok;
            if (gains)
                gains->push_back(dyn.unit(0).outputGainDb);
        }
        return ok;
    }
};

TEST(LaneDynamics, RangeLimitsTheCutAndTheBoost)
{
    for (const double range : {-6.0, 4.0})
    {
        Rig rig(dynamicBand(range, false));
        std::vector<double> gains;
        // 40 blocks are 10240 frames, about 213 ms, many times the 2.5 ms attack, so the last gain
        // has settled at the range.
        ASSERT_TRUE(rig.run(40, 0.9f, true, &gains));
        const auto [lo, hi] = std::minmax_element(gains.begin(), gains.end());
        if (range < 0)
        {
            EXPECT_GE(*lo, -6.0);
            EXPECT_NEAR(gains.back(), -6.0, 1e-3);
        }
        else
        {
            EXPECT_LE(*hi, 4.0);
            EXPECT_NEAR(gains.back(), 4.0, 1e-3);
        }
        // Exact equality holds because the band must receive the very gain that the unit reports
        // for its last sub-block.
        EXPECT_EQ(rig.band.dynamicGainDb(0), gains.back());
        EXPECT_EQ(rig.dyn.unit(0).kneeDb, 6.0);
        EXPECT_EQ(rig.dyn.unit(0).autoOffsetDb, 6.0);
        // Lanes that are off never run.
        EXPECT_EQ(rig.dyn.unit(3).outputGainDb, 0.0);
    }
}

TEST(LaneDynamics, AutoThresholdStaysClosedOnSilence)
{
    Rig rig(dynamicBand(-6.0, true));
    std::vector<double> gains;
    // A mean of zero is floored at 1e-20, which is -200 dB and far below the level that opens the
    // tracker's gate.
    ASSERT_TRUE(rig.run(20, 0.0f, true, &gains));
    for (double g : gains)
        EXPECT_EQ(g, 0.0);
    EXPECT_FALSE(rig.dyn.unit(0).tracker.gateOpen);
}

TEST(LaneDynamics, ReleaseTailGlidesToExactlyZero)
{
    BandParams p = dynamicBand(-6.0, false);
    Rig rig(p);
    ASSERT_TRUE(rig.run(40, 0.9f, true));
    ASSERT_LT(rig.dyn.unit(0).outputGainDb, -5.0);

    p.dynOn = false;
    rig.apply(p);
    std::vector<double> gains;
    // One block is 5.3 ms, shorter than the 12 ms release, so the gain must still lie between -6
    // dB and 0.
    ASSERT_TRUE(rig.run(1, 0.9f, false, &gains));
    EXPECT_TRUE(rig.dyn.tailRunning());
    // The band was just given dynOn false, yet it must report true while the tail runs, since its
    // bells are processed only with dynOn set.
    EXPECT_TRUE(rig.band.params().dynOn);
    EXPECT_LT(gains.back(), 0.0);
    EXPECT_GT(gains.back(), -6.0);
    ASSERT_TRUE(rig.run(100, 0.9f, false, &gains));
    EXPECT_FALSE(rig.dyn.tailRunning());
    EXPECT_EQ(gains.back(), 0.0);
    EXPECT_EQ(rig.band.dynamicGainDb(0), 0.0);
    EXPECT_FALSE(rig.band.params().dynOn);
}

TEST(LaneDynamics, NonFiniteKeyGivesFiniteGains)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        Rig rig(dynamicBand(-6.0, false));
        std::vector<double> gains;
        ASSERT_TRUE(rig.run(4, 0.5f, true, &gains, bad));
        for (double g : gains)
            EXPECT_TRUE(std::isfinite(g));
        for (float v : rig.left)
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(LaneDynamics, AttackKnobAloneKeepsTheDetector)
{
    BandParams p = dynamicBand(-6.0, false);
    Rig rig(p);
    ASSERT_TRUE(rig.run(2, 0.5f, true));
    // No audio runs between this copy and the comparison, so a difference could come only from
    // setParams redesigning or clearing the detector.
    const auto states = rig.dyn.unit(0).detector.ic1;
    const double attack = rig.dyn.unit(0).attackMs;
    p.dynAtk = 1.0;
    rig.dyn.setParams(p);
    EXPECT_EQ(rig.dyn.unit(0).detector.ic1, states);
    EXPECT_EQ(rig.dyn.unit(0).attackMs, attack * 4.0);

    // Changing between fixed and automatic threshold must restart the gain from 0 dB, unlike the
    // knob change above.
    p.dynThrAuto = true;
    rig.dyn.setParams(p);
    EXPECT_EQ(rig.dyn.unit(0).outputGainDb, 0.0);
    EXPECT_EQ(rig.dyn.unit(0).smoothedGain, 0.0f);
}

TEST(LaneDynamics, PrepareAndProcessArguments)
{
    LaneDynamics d;
    EXPECT_FALSE(d.prepare(0, kRate));
    EXPECT_FALSE(d.prepare(17, kRate));
    Band band;
    ASSERT_TRUE(band.prepare(2, kRate, 30.0));
    float x[4] = {};
    // Three pointers are supplied so that the call with too many channels still has a full array
    // behind it.
    float* audio[] = {x, x, x};
    EXPECT_FALSE(d.process(audio, nullptr, 2, 4, band));
    // A rate of 0 is accepted here, and the last call below must still succeed with it.
    ASSERT_TRUE(d.prepare(2, 0.0));
    EXPECT_FALSE(d.process(audio, nullptr, 3, 4, band));
    EXPECT_FALSE(d.process(audio, nullptr, 2, -1, band));
    EXPECT_TRUE(d.process(audio, nullptr, 2, 0, band));
    EXPECT_TRUE(d.process(audio, nullptr, 2, 4, band));
}

} // namespace

namespace {

TEST(LaneDynamics, UnitsRunOnlyWhereTheirLaneIsHeard)
{
    // Swept mode: no unit runs and every dynamic gain is 0.
    BandParams swept = dynamicBand(-6.0, false);
    swept.swept = true;
    Rig a(swept);
    ASSERT_TRUE(a.run(10, 0.9f, true));
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_FALSE(a.dyn.unit(k).running) << k;
        EXPECT_EQ(a.band.dynamicGainDb(k), 0.0) << k;
    }

    // One channel: the side lane never runs, lane 0 does.
    BandParams side = dynamicBand(-6.0, false);
    // Lane 4 works on the side signal, which needs two channels; this band is prepared for one.
    side.lanes[4].on = true;
    Band band;
    LaneDynamics dyn;
    ASSERT_TRUE(band.prepare(1, kRate, 30.0));
    ASSERT_TRUE(dyn.prepare(1, kRate));
    band.setParams(side);
    dyn.setParams(side);
    std::vector<float> x(256);
    for (int i = 0; i < 256; ++i)
        x[static_cast<std::size_t>(i)] = 0.9f * static_cast<float>(std::sin(2.0 * kPi * 1000.0 * i / kRate));
    // The audio is filtered in place, so the key needs a buffer of its own to remain the
    // unfiltered sine.
    std::vector<float> key = x;
    float* audio[] = {x.data()};
    const float* keys[] = {key.data()};
    ASSERT_TRUE(dyn.process(audio, keys, 1, 256, band));
    EXPECT_TRUE(dyn.unit(0).running);
    EXPECT_FALSE(dyn.unit(4).running);
    EXPECT_LT(dyn.unit(0).outputGainDb, 0.0);

    // A range of 0 processes the band plainly and counts idle frames.
    Rig idle(dynamicBand(0.0, false));
    ASSERT_TRUE(idle.run(3, 0.9f, true));
    EXPECT_EQ(idle.dyn.unit(0).idleFrames, 3 * 256);
    EXPECT_EQ(idle.dyn.unit(0).outputGainDb, 0.0);
}

} // namespace
