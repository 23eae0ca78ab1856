/*
 * Pins the defaults that placeDefaults writes for different targets, the rule for which devices
 * are offered, and the way hand edits override the machine layer. Placement tests start from empty
 * devices or preset a few fields to show what placing leaves alone. The last test needs no target:
 * it builds layers directly and reads back the effective state and its provenance.
 */
#include "core/planner/DevicePlacement.h"
#include "core/planner/GlueCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

// The lookup is dereferenced without a test, so the name must be one the rules know.
Devices placedFor(std::string_view target, unsigned channels)
{
    Devices d{};
    placeDefaults(rules(), *rules().find(target), channels, d);
    return d;
}

TEST(DevicePlacement, TargetsPlaceTheirOwnDefaults)
{
    const Devices cd = placedFor("cd", 2);
    EXPECT_TRUE(cd.glue.machine.on);
    // 2.6 has no exact binary form, so this comparison allows a few units of rounding.
    EXPECT_DOUBLE_EQ(cd.glue.machine.upToDb, 2.6);
    EXPECT_TRUE(cd.dither.machine.on);
    EXPECT_EQ(cd.limiter.machine.needles, NeedlesMode::automatic);

    const Devices all = placedFor("allStreaming", 2);
    EXPECT_FALSE(all.glue.machine.on);
    EXPECT_EQ(all.glue.machine.upToDb, 0.0);
    EXPECT_FALSE(all.dither.machine.on);
    // Whether dither is offered depends on the target: index 0 is refused it, while both CD
    // targets get it.
    EXPECT_FALSE(offered(rules(), 0, 2, Device::dither));
    EXPECT_TRUE(offered(rules(), *rules().find("cd"), 2, Device::dither));
    EXPECT_TRUE(offered(rules(), *rules().find("cdDynamic"), 2, Device::dither));

    const Devices lp = placedFor("lp", 2);
    EXPECT_EQ(lp.limiter.machine.needles, NeedlesMode::off);
    EXPECT_TRUE(lp.low.machine.on);
    EXPECT_EQ(lp.low.machine.db, 0.5);
    EXPECT_EQ(lp.hpf.machine.slope, 12);
    EXPECT_EQ(lp.monoBass.machine.fq, 150.0);
}

TEST(DevicePlacement, EveryMachineFieldOfAStereoStreamingTarget)
{
    const Devices d = placedFor("spotify", 2);
    EXPECT_TRUE(d.hpf.machine.on);
    EXPECT_EQ(d.hpf.machine.fq, 32.0);
    EXPECT_EQ(d.hpf.machine.slope, 24);
    EXPECT_FALSE(d.monoBass.machine.on);
    EXPECT_EQ(d.monoBass.machine.fq, 120.0);
    EXPECT_EQ(d.monoBass.machine.width, 0.0);
    EXPECT_EQ(d.glue.machine.mix, 0.4);
    EXPECT_EQ(d.glue.machine.thresholdDb, 0.0);
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(d.glue.machine.thresholdDb));
    // A ratio of 1 leaves the level unchanged, in keeping with a glue that is off for this target.
    EXPECT_EQ(d.glue.machine.ratio, 1.0);
    EXPECT_EQ(d.glue.machine.kneeDb, 8.0);
    EXPECT_EQ(d.glue.machine.attackMs, 30.0);
    EXPECT_EQ(d.glue.machine.releaseMs, 250.0);
    EXPECT_FALSE(d.saturation.machine.on);
    EXPECT_EQ(d.saturation.machine.drive, 0.0);
    EXPECT_EQ(d.saturation.machine.mix, 1.0);
    EXPECT_EQ(d.saturation.machine.type, SaturationType::tape);
    EXPECT_FALSE(d.tilt.machine.on);
    EXPECT_EQ(d.limiter.machine.needlesDb, 1.5);
    EXPECT_EQ(d.limiter.machine.releaseMs, 50.0);
    EXPECT_EQ(d.limiter.machine.lookaheadMs, 1.0);
    EXPECT_EQ(d.limiter.machine.oversampling, 4);
    EXPECT_FALSE(d.low.machine.on);
    EXPECT_EQ(d.low.machine.db, 0.0);
    EXPECT_TRUE(d.bands.machine.on);
    EXPECT_EQ(d.bands.machine.mud, 0.0);
    EXPECT_EQ(placedFor("maxExtreme", 2).monoBass.machine.fq, 150.0);
    EXPECT_EQ(placedFor("maxNuke", 2).hpf.machine.fq, 50.0);
}

// Values are set before placing, so that a reset or an overwrite would show. The shares sit in the
// machine layer and still have to survive.
TEST(DevicePlacement, PlacingLeavesTheHandLayerAndTheShares)
{
    Devices d{};
    d.glue.machine.share = 0.7;
    d.limiter.machine.cutShare = 0.3;
    d.hpf.hand.fq = {40.0, true};
    placeDefaults(rules(), 0, 2, d);
    EXPECT_EQ(d.glue.machine.share, 0.7);
    EXPECT_EQ(d.limiter.machine.cutShare, 0.3);
    EXPECT_TRUE(d.hpf.hand.fq.touched);
    EXPECT_EQ(d.hpf.hand.fq.value, 40.0);
}

TEST(DevicePlacement, AMonoSourceIsOfferedNoMonoBass)
{
    EXPECT_FALSE(offered(rules(), 0, 1, Device::monoBass));
    EXPECT_TRUE(offered(rules(), 0, 2, Device::monoBass));
    // A channel count of zero does not withhold the device; a count of one does.
    EXPECT_TRUE(offered(rules(), 0, 0, Device::monoBass));
    // Dither is left out of the list because it depends on the target, not on the channels.
    for (Device d : {Device::hpf, Device::glue, Device::saturation, Device::tilt, Device::limiter, Device::low,
                     Device::bands})
        EXPECT_TRUE(offered(rules(), 0, 1, d));
    EXPECT_FALSE(placedFor("allStreaming", 1).monoBass.machine.on);
}

TEST(DevicePlacementDeathTest, ADeviceBeyondTheNineIsABrokenInvariant)
{
    // The threadsafe style runs the test binary afresh for the death check, which is more reliable
    // than a bare fork when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The nine devices are numbered 0 to 8, so 9 is the first value outside the range.
    EXPECT_DEATH(offered(rules(), 0, 2, static_cast<Device>(9)), "");
}

// Precedence runs from the hand switch through touched values to the machine. The frequency is
// still touched when the hand switch turns the filter off, yet the switch decides both the state
// and the provenance.
TEST(DeviceValues, TouchingAControlSwitchesItsDeviceOn)
{
    Layers<HpfFields> hpf{};
    hpf.machine.on = false;
    EXPECT_FALSE(effectiveOn(hpf));
    EXPECT_EQ(provenanceOf(hpf), DeviceProvenance::machine);
    hpf.hand.fq = {40.0, true};
    EXPECT_TRUE(effectiveOn(hpf));
    EXPECT_EQ(provenanceOf(hpf), DeviceProvenance::valuesByHand);
    hpf.hand.on = {false, true};
    EXPECT_FALSE(effectiveOn(hpf));
    EXPECT_EQ(provenanceOf(hpf), DeviceProvenance::switchByHand);

    Layers<LimiterFields> limiter{};
    limiter.machine.needles = NeedlesMode::off;
    EXPECT_EQ(effectiveNeedles(limiter), NeedlesMode::off);
    // Setting an amount by hand implies manual mode even though the machine says off; an explicit
    // mode, set next, wins over that.
    limiter.hand.needlesDb = {2.0, true};
    EXPECT_EQ(effectiveNeedles(limiter), NeedlesMode::manual);
    limiter.hand.needles = {NeedlesMode::automatic, true};
    EXPECT_EQ(effectiveNeedles(limiter), NeedlesMode::automatic);
}

} // namespace
} // namespace korvane::session::detail
