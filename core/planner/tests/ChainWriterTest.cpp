/*
 * Checks the chain that writeChain produces from plan inputs and device settings. The tests share
 * one path: measurements go into a SourceResults, inputsFor ties them to a target, devicesFor
 * places that target's defaults, and chainOf writes the result. Between those steps a test edits
 * the hand or machine layer and compares the fields that should follow. The inputs are given the
 * address of the results, so the results must outlive them.
 */
#include "core/planner/ChainWriter.h"
#include "core/planner/DevicePlacement.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace korvane::session::detail {
namespace {

using testing::loudnessOf;
using testing::SourceResults;

// Fills in the machine defaults for the target and channel count; tests then put their hand edits
// on top.
Devices devicesFor(const PlanInputs& in)
{
    Devices d{};
    placeDefaults(in.rules, in.target, in.channels, d);
    return d;
}

// The kind and the delivery bits start at nonzero values so that the first test can tell that
// writeChain resets them, rather than finding zeros that were there already.
command::MasterReady chainOf(const PlanInputs& in, const Devices& d)
{
    command::MasterReady ready;
    ready.kind = 7;
    ready.deliveryBits = 16;
    writeChain(in, d, ready);
    return ready;
}

TEST(ChainWriter, FixedStagesAndEngineSizes)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    // Loudness and true peak are the sole measurements here, so the expectations hold for a source
    // without tempo or short-term loudness.
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    const command::MasterReady ready = chainOf(in, devicesFor(in));
    EXPECT_EQ(ready.kind, 0u);
    EXPECT_EQ(ready.deliveryBits, 0);
    EXPECT_EQ(ready.config.internalBlock, 256);
    EXPECT_EQ(ready.config.tapsPerPhase, 64);
    EXPECT_EQ(ready.config.compressorLookaheadMs, 1.0);
    EXPECT_EQ(ready.config.sidechainHpfHz, 0.0);
    EXPECT_TRUE(ready.config.limiter);
    EXPECT_FALSE(ready.params.bypassLimiter);
    EXPECT_FALSE(ready.config.stereoAir);
    EXPECT_FALSE(ready.params.stereoAir.enabled);
    // The frequency is written although the stage is off, so a disabled stage still carries its
    // settings.
    EXPECT_EQ(ready.params.stereoAir.frequencyHz, 6000.0f);
    EXPECT_FALSE(ready.config.startPeakClip);
    EXPECT_EQ(ready.params.compressor.detector, 1);
    EXPECT_EQ(ready.params.compressor.link, 0);
    EXPECT_EQ(ready.params.compressor.mode, 0);
    // A fixed seed makes the dither noise repeatable between runs.
    EXPECT_EQ(ready.params.dither.seed, 0x853C49E6748FEA9Bull);
    EXPECT_TRUE(ready.params.dither.autoBlank);
    EXPECT_EQ(ready.params.dither.autoBlankSamples, 4096);
    // A 24-bit target is not dithered, but its word length is written.
    EXPECT_FALSE(ready.config.dither);
    EXPECT_EQ(ready.params.dither.bits, 24);
    // NaN stands for no cut, so it needs isnan; an equality test on NaN would fail.
    EXPECT_TRUE(std::isnan(ready.params.peakClipCutDb));
}

TEST(ChainWriter, SixteenBitTargetIsDithered)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    const PlanInputs in = testing::inputsFor("cd", &r);
    const command::MasterReady ready = chainOf(in, devicesFor(in));
    EXPECT_TRUE(ready.config.dither);
    EXPECT_EQ(ready.params.dither.bits, 16);
}

// The need is true peak minus loudness minus 13. With a cut of 2 dB, a need of 5 leaves 3 over the
// ceiling, and a need of 1 lies within the cut and leaves 0. A need of 15 turns the peak clip off
// and expects 1.5, not 13.
TEST(ChainWriter, PeakClipFollowsTheExcessOverTheCut)
{
    struct Case {
        double peak;
        bool peakClip;
        double over;
    };
    // allStreaming asks 13 dB of peak-to-loudness; a source at -14 LUFS with these true peaks
    // needs 5, 15 and 1 dB.
    const Case cases[] = {
        {4.0, true, 3.0},
        {14.0, false, 1.5},
        {0.0, true, 0.0},
    };
    for (const Case& c : cases) {
        SourceResults r;
        loudnessOf(r, -14.0, c.peak);
        const PlanInputs in = testing::inputsFor("allStreaming", &r);
        Devices d = devicesFor(in);
        // The second member of a hand value marks it as touched; without it the value would not
        // count as set by hand.
        d.limiter.hand.needles = {NeedlesMode::manual, true};
        d.limiter.hand.needlesDb = {2.0, true};
        const command::MasterReady ready = chainOf(in, d);
        // The streamed peak tells which case of the loop failed.
        EXPECT_EQ(ready.params.limiter.peakClip, c.peakClip) << c.peak;
        EXPECT_EQ(ready.params.limiter.overCeilingDb, c.over) << c.peak;
        if (c.peakClip) {
            EXPECT_EQ(ready.params.peakClipCutDb, 2.0);
            // The ceiling plus the need, moved from the target loudness to the reference.
            const double need = c.peak + 14.0 - 13.0;
            // For a peak of 4 the need is 5, so the expected value is -1 + 5 + 14 - 18 = 0. For a
            // peak of 0 the need is 1 and the value is -4.
            EXPECT_DOUBLE_EQ(ready.params.peakClipPeakDb, -1.0 + need + 14.0 - 18.0) << c.peak;
        } else {
            EXPECT_TRUE(std::isnan(ready.params.peakClipCutDb));
            EXPECT_TRUE(std::isnan(ready.params.peakClipPeakDb));
        }
    }
}

TEST(ChainWriter, MonoBassNeedsTwoChannelsAndTheDevice)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    d.monoBass.machine.on = false;
    // Touching the frequency is enough to switch the device on, although the machine layer has it
    // off.
    d.monoBass.hand.fq = {100.0, true};
    command::MasterReady ready = chainOf(in, d);
    EXPECT_TRUE(ready.config.monoBass);
    EXPECT_TRUE(ready.params.monoBass.enabled);
    EXPECT_EQ(ready.params.monoBass.frequencyHz, 100.0f);

    // Even an explicit hand switch gives way to a single channel, while the frequency set by hand
    // is still written.
    d.monoBass.hand.on = {true, true};
    in.channels = 1;
    ready = chainOf(in, d);
    EXPECT_FALSE(ready.config.monoBass);
    EXPECT_FALSE(ready.params.monoBass.enabled);
    EXPECT_EQ(ready.params.monoBass.frequencyHz, 100.0f);

    in.channels = 2;
    // 511 has the lowest nine bits set, one per device; clearing the mono bass bit takes that
    // device away although two channels are back.
    in.deviceSet = 511u & ~(1u << static_cast<unsigned>(Device::monoBass));
    ready = chainOf(in, d);
    EXPECT_FALSE(ready.config.monoBass);
    EXPECT_FALSE(ready.params.monoBass.enabled);
}

// Two conditions are kept apart: short-term loudness decides whether the compressor is in the
// chain, and the tempo decides whether it is bypassed. The hand switch stays on throughout, so it
// cannot be what changes the outcome.
TEST(ChainWriter, GlueWaitingForItsTempoIsInTheChainButBypassed)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    r.ready(2).number(2, "shortTermP95", -9.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    d.glue.hand.on = {true, true};
    d.glue.hand.upToDb = {2.0, true};
    command::MasterReady ready = chainOf(in, d);
    EXPECT_TRUE(ready.config.compressor);
    EXPECT_TRUE(ready.params.bypassCompressor);
    EXPECT_EQ(ready.params.compressorMix, 1.0);
    EXPECT_EQ(ready.params.compressor.thresholdDb, -18.0);
    // Release expected while no tempo is known; the later inequality shows that the tempo replaces
    // it.
    EXPECT_EQ(ready.params.compressor.releaseMs, 100.0);

    // The results change after the inputs were built, and the next chain has to pick up the tempo
    // through the same inputs.
    r.ready(11).number(11, "headlineBpm", 128).number(11, "headlineLabel", 3);
    ready = chainOf(in, d);
    EXPECT_TRUE(ready.config.compressor);
    EXPECT_FALSE(ready.params.bypassCompressor);
    EXPECT_NE(ready.params.compressor.releaseMs, 100.0);

    // Without short-term loudness the glue is unavailable and out of the chain.
    SourceResults bare;
    loudnessOf(bare, -14.0, -3.0);
    // The temporary inputs last until chainOf has returned, and the chain comes back by value.
    ready = chainOf(testing::inputsFor("allStreaming", &bare), d);
    EXPECT_FALSE(ready.config.compressor);
    EXPECT_TRUE(ready.params.bypassCompressor);
}

TEST(ChainWriter, ClipperSettingsOfAShape)
{
    // Drive and mix are passed through, while bias and DC blocking depend on the shape. An
    // asymmetric curve shifts the mean of the signal, which the 10 Hz block removes; tape expects
    // both at zero.
    const mastering::ClipperParams asym = clipperParams(rules(), SaturationType::asym, 4.0, 0.5);
    EXPECT_EQ(asym.shape, static_cast<std::int32_t>(SaturationType::asym));
    EXPECT_EQ(asym.driveDb, 4.0f);
    EXPECT_EQ(asym.mix, 0.5f);
    // The float literal matters: 0.2 as a double is a different number and would not compare
    // equal.
    EXPECT_EQ(asym.bias, 0.2f);
    EXPECT_EQ(asym.dcBlockHz, 10.0f);
    EXPECT_EQ(asym.autoComp, 0.0f);
    const mastering::ClipperParams tape = clipperParams(rules(), SaturationType::tape, 4.0, 1.0);
    EXPECT_EQ(tape.bias, 0.0f);
    EXPECT_EQ(tape.dcBlockHz, 0.0f);
    EXPECT_EQ(tape.outputDb, 0.0f);
}

TEST(ChainWriter, EqualizerTopologyFollowsTheBands)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    // The four devices are switched off first, so that the equalizer has no reason to be in the
    // chain until the tilt is touched.
    d.hpf.machine.on = false;
    d.tilt.machine.on = false;
    d.low.machine.on = false;
    d.bands.machine.on = false;
    command::MasterReady ready = chainOf(in, d);
    EXPECT_FALSE(ready.config.eq);
    d.tilt.hand.db = {1.0, true};
    ready = chainOf(in, d);
    EXPECT_TRUE(ready.config.eq);
    // The tilt is expected in band 1.
    EXPECT_TRUE(ready.params.eqBands[1].on);
    EXPECT_FALSE(ready.params.bypassEq);
}

TEST(ChainWriter, EqualInputsGiveIdenticalChains)
{
    SourceResults r;
    loudnessOf(r, -11.0, 1.0);
    r.ready(2).number(2, "shortTermP95", -8.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    // Switching saturation on gives the clipper comparison below a stage to work on.
    d.saturation.hand.on = {true, true};
    const command::MasterReady a = chainOf(in, d);
    const command::MasterReady b = chainOf(in, d);
    EXPECT_EQ(a.config.eq, b.config.eq);
    EXPECT_EQ(a.config.compressor, b.config.compressor);
    EXPECT_EQ(a.config.clipper, b.config.clipper);
    EXPECT_EQ(a.config.limiterLookaheadMs, b.config.limiterLookaheadMs);
    EXPECT_EQ(a.config.oversampleFactor, b.config.oversampleFactor);
    // Comparing bytes is stricter than ==, which would let 0.0 and -0.0 pass as equal.
    EXPECT_EQ(std::memcmp(&a.params.compressor.thresholdDb, &b.params.compressor.thresholdDb, sizeof(double)), 0);
    EXPECT_EQ(a.params.clipper.driveDb, b.params.clipper.driveDb);
    EXPECT_EQ(a.params.limiter.ceilingDbTp, b.params.limiter.ceilingDbTp);
    // Covers the first lane's frequency in 24 bands; the other lanes are not compared.
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(a.params.eqBands[i].lanes[0].freq, b.params.eqBands[i].lanes[0].freq);
}

} // namespace
} // namespace korvane::session::detail
