/*
 * Checks how a conversion between two sample rates is split into stages and what the resulting
 * plan costs in latency, memory and buffers. planRoute designs candidate routes and keeps the
 * cheapest; plan turns that route into block sizes and storage for a given channel count. No audio
 * is resampled: the expected numbers are exact results of the design rules, so changing filter
 * lengths or rounding means working them out again.
 */
#include "core/mastering/resampler/Resampler.h"

#include <gtest/gtest.h>

#include <limits>

using korvane::mastering::ResamplePlan;
using korvane::mastering::ResampleRequest;
using korvane::mastering::ResampleRoute;
using korvane::mastering::Resampler;
using korvane::mastering::ResampleStage;

namespace {

// As a fraction of the lower Nyquist frequency, this puts the passband edge at 20 kHz for 44.1 kHz
// material: 0.90703 x 22050.
constexpr double kDeliveryPass = 0.9070294784580499;
constexpr double kDeliveryAttenuation = 146.0;

ResampleRequest delivery(double in, double out)
{
    return {in, out, kDeliveryPass, kDeliveryAttenuation};
}

} // namespace

TEST(ResampleRoute, EqualRatesPassThrough)
{
    const ResampleRoute r = Resampler::planRoute(delivery(48000, 48000));
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(r.passThrough);
    EXPECT_EQ(r.stageCount, 0);
    EXPECT_EQ(r.stages[0].up, 1);
    EXPECT_EQ(r.stages[0].down, 1);
    const ResamplePlan p = Resampler::plan(delivery(48000, 48000), 2, 1024);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.latencyFrames, 0);
    EXPECT_EQ(p.maxInputFrames, 1024);
    // Even without filtering, one block per channel is stored: 2 x 1024.
    EXPECT_EQ(p.storageDoubles, 2048);
    EXPECT_EQ(p.bufferCount, 2);
}

TEST(ResampleRoute, CdToVideoRateIsOneDirectStage)
{
    const ResampleRoute r = Resampler::planRoute(delivery(44100, 48000));
    ASSERT_TRUE(r.valid);
    EXPECT_FALSE(r.passThrough);
    ASSERT_EQ(r.stageCount, 1);
    const ResampleStage& s = r.stages[0];
    EXPECT_EQ(s.inputRate, 44100);
    EXPECT_EQ(s.outputRate, 48000);
    // Both rates divided by their greatest common divisor, 300.
    EXPECT_EQ(s.up, 160);
    EXPECT_EQ(s.down, 147);
    EXPECT_EQ(s.halfLength, 110);
    EXPECT_EQ(s.phaseLength, 224);
    EXPECT_EQ(s.passHz, 20000.0);
    EXPECT_EQ(s.nyquistHz, 22050.0);
    // The stopband starts slightly below Nyquist, by 6 % of the 2050 Hz between passband edge and
    // Nyquist: 22050 - 123 = 21927 Hz.
    EXPECT_DOUBLE_EQ(s.stopHz, 22050.0 - 2050.0 * 0.06);
    // Cost is output rate times coefficients per output sample.
    EXPECT_EQ(r.cost, 48000.0 * 224.0);
    EXPECT_EQ(r.coefficientCount, 160 * 224);
    // Slots past stageCount keep their defaults.
    EXPECT_EQ(r.stages[1].up, 1);
    EXPECT_EQ(r.stages[1].inputRate, 0);

    const ResamplePlan p = Resampler::plan(delivery(44100, 48000), 2, 1024);
    ASSERT_TRUE(p.valid);
    // The filter's half length of 110 plus one frame.
    EXPECT_EQ(p.latencyFrames, 111);
    EXPECT_EQ(p.maxInputFrames, 1024);
    // Integer division gives 1114, and one more frame covers a block that starts between output
    // phases.
    EXPECT_EQ(p.stageOutputFrames[0], 1024 * 160 / 147 + 1);
    EXPECT_EQ(p.storageDoubles, 1024 * 2 + 2 * (1114 + 448 + 1) + 160 * (220 + 224) + 1);
    EXPECT_EQ(p.stageCount, 1);
    // Channels, plus stages, plus two per channel and stage; the two-stage plan further down adds
    // up in the same way.
    EXPECT_EQ(p.bufferCount, 2 + 1 + 4);

    // A block shorter than the latency is raised to it.
    const ResamplePlan small = Resampler::plan(delivery(44100, 48000), 1, 16);
    ASSERT_TRUE(small.valid);
    EXPECT_EQ(small.maxInputFrames, 111);
}

TEST(ResampleRoute, HighRateDownTakesTwoStagesThroughTheHalfRate)
{
    const ResampleRoute r = Resampler::planRoute(delivery(192000, 48000));
    ASSERT_TRUE(r.valid);
    ASSERT_EQ(r.stageCount, 2);
    EXPECT_EQ(r.stages[0].inputRate, 192000);
    EXPECT_EQ(r.stages[0].outputRate, 96000);
    // The first stage only halves a high rate and gets by with a short filter; the long one runs
    // at 96 kHz, where it needs fewer coefficients.
    EXPECT_EQ(r.stages[0].halfLength, 38);
    EXPECT_EQ(r.stages[1].inputRate, 96000);
    EXPECT_EQ(r.stages[1].outputRate, 48000);
    EXPECT_EQ(r.stages[1].halfLength, 220);

    ResampleStage direct;
    // The single-stage design uses the same passband edge and attenuation, so the two costs can be
    // compared.
    ASSERT_TRUE(Resampler::designStage(192000, 48000, r.stages[0].passHz, kDeliveryAttenuation, direct));
    const double directCost = 48000.0 * direct.phaseLength;
    EXPECT_NEAR(r.cost / directCost, 2.0 / 3.0, 0.05);

    // Group delay of the two stages in input frames: 38 + 220 x 2.
    const ResamplePlan p = Resampler::plan(delivery(192000, 48000), 2, 4096);
    ASSERT_TRUE(p.valid);
    EXPECT_EQ(p.latencyFrames, 38 + 440 + 1);
    // Two channels, two stages, and 2 x 2 x 2 for both together.
    EXPECT_EQ(p.bufferCount, 2 + 2 + 8);
}

TEST(ResampleRoute, Refusals)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The list holds a fractional rate, rates just outside 8000 to 3000000, pass fractions at or
    // beyond the ends of the open range 0 to 1, and attenuations just outside 20 to 300 dB. The
    // accepted calls after the loop show that the limits themselves are allowed, except for the
    // pass fraction.
    const ResampleRequest refused[] = {
        delivery(44100.5, 48000), delivery(7999, 48000), delivery(48000, 7999), delivery(3000001, 48000),
        delivery(48000, 3000001), delivery(inf, 48000), delivery(48000, nan), delivery(0, 48000),
        {44100, 48000, 0.0, 146}, {44100, 48000, 1.0, 146}, {44100, 48000, nan, 146},
        {44100, 48000, kDeliveryPass, 19.9}, {44100, 48000, kDeliveryPass, 300.1},
        {44100, 48000, kDeliveryPass, inf},
        // Every route from here has a stage whose L or M is above 8192.
        delivery(44101, 48000)};
    for (const ResampleRequest& q : refused)
    {
        EXPECT_FALSE(Resampler::planRoute(q).valid) << q.inputRate << " -> " << q.outputRate << " " << q.passFraction
                                                    << " " << q.attenuationDb;
        // plan must refuse whatever planRoute refuses, even with a valid channel count and block
        // size.
        EXPECT_FALSE(Resampler::plan(q, 2, 1024).valid);
    }
    EXPECT_TRUE(Resampler::planRoute({44100, 48000, kDeliveryPass, 20.0}).valid);
    EXPECT_TRUE(Resampler::planRoute({44100, 48000, kDeliveryPass, 300.0}).valid);
    EXPECT_TRUE(Resampler::planRoute(delivery(8000, 3000000)).valid);
}

TEST(ResampleRoute, PlanRefusals)
{
    EXPECT_FALSE(Resampler::plan(delivery(44100, 48000), 0, 1024).valid);
    EXPECT_FALSE(Resampler::plan(delivery(44100, 48000), 17, 1024).valid);
    EXPECT_FALSE(Resampler::plan(delivery(44100, 48000), 2, 0).valid);
    EXPECT_FALSE(Resampler::plan(delivery(44100, 48000), 2, 4194305).valid);
    // The largest values allowed, 16 channels and 4194304 frames, work together here because this
    // conversion produces little more than it takes in.
    EXPECT_TRUE(Resampler::plan(delivery(44100, 48000), 16, 4194304).valid);
    // Four times up from the largest block produces more than a stage may.
    EXPECT_FALSE(Resampler::plan(delivery(48000, 192000), 1, 4194304).valid);
    // 4 x 4000000 = 16000000 output frames are accepted, while 4 x 4194304 = 16777216 are not.
    EXPECT_TRUE(Resampler::plan(delivery(48000, 192000), 1, 4000000).valid);
}

TEST(ResampleRoute, EqualCostKeepsTheEarlierRoute)
{
    ResampleRoute best = Resampler::planRoute(delivery(44100, 48000));
    ASSERT_TRUE(best.valid);
    // planRoute would never produce a negative length, so the marker survives only if tryRoute
    // leaves best alone.
    best.stages[0].halfLength = -7; // marks the route already held
    const double passHz = best.stages[0].passHz;
    const std::int64_t rates[] = {44100, 48000};
    Resampler::tryRoute(rates, 2, passHz, kDeliveryAttenuation, best);
    EXPECT_EQ(best.stages[0].halfLength, -7);

    // With the held route one unit dearer, the same candidate is now strictly cheaper and must
    // replace it, which also overwrites the marker.
    best.cost += 1.0;
    Resampler::tryRoute(rates, 2, passHz, kDeliveryAttenuation, best);
    EXPECT_EQ(best.stages[0].halfLength, 110);

    // An inadmissible route never replaces anything.
    const std::int64_t bad[] = {44101, 48000};
    ResampleRoute none;
    Resampler::tryRoute(bad, 2, passHz, kDeliveryAttenuation, none);
    EXPECT_FALSE(none.valid);
}
