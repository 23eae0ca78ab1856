/*
 * Checks how equaliser settings become filter slots and how those slots become a drawn curve. Most
 * tests start from a reset stage, let writeEq fill it from plain fields or from whole Devices, and
 * read it back through eqCurve or eqFinding. A few set slots directly to reach values that the
 * writer would not give. The high-pass loss and its inverse, the cutoff search, are checked on
 * plain numbers without a stage.
 */
#include "core/eq/Biquad.h"
#include "core/planner/DevicePlacement.h"
#include "core/planner/EqCurve.h"
#include "core/planner/EqStage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace korvane::session::detail {
namespace {

EqStage flatStage()
{
    EqStage s;
    resetStage(s);
    return s;
}

TEST(EqStage, LookupsOfDevicesAndBandSlots)
{
    // Three devices own one slot each. The five-slot bands device and the limiter answer -1, so a
    // caller must test the result before indexing with it, and a value outside the enum ends the
    // process.
    EXPECT_EQ(eqBand(Device::hpf), 0);
    EXPECT_EQ(eqBand(Device::tilt), 1);
    EXPECT_EQ(eqBand(Device::low), 2);
    EXPECT_EQ(eqBand(Device::bands), -1);
    EXPECT_EQ(eqBand(Device::limiter), -1);
    EXPECT_DEATH(eqBand(static_cast<Device>(9)), "");
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(bandsSlot(rules(), n), 3 + n);
}

TEST(EqStage, ZeroGainsAreWrittenOffAndShapesFollowTheDocument)
{
    EqStage s = flatStage();
    // Tilt and low are switched on with 0 dB, and the second band gain is 0. Those slots must come
    // out off, yet still carry their shape, frequency and Q.
    writeEq(HpfFields<Value>{true, 30.0, 24}, TiltFields<Value>{true, 0.0}, LowFields<Value>{true, 0.0},
            BandsFields<Value>{1.0, 0.0, 2.0, 3.0, -1.0, true}, rules(), s);
    EXPECT_TRUE(s[0].on);
    EXPECT_EQ(s[0].type, static_cast<std::int32_t>(eq::BandType::highPass));
    EXPECT_EQ(s[0].lanes[0].freq, 30.0);
    EXPECT_EQ(s[0].lanes[0].slope, 24);
    EXPECT_FALSE(s[1].on);
    EXPECT_EQ(s[1].type, static_cast<std::int32_t>(eq::BandType::tilt));
    EXPECT_EQ(s[1].lanes[0].slope, 6);
    EXPECT_FALSE(s[2].on);
    EXPECT_EQ(s[2].type, static_cast<std::int32_t>(eq::BandType::lowShelf));
    EXPECT_EQ(s[2].lanes[0].Q, 0.6);
    // The five gains land in slots 3 to 7 in field order. Slot 4 shows the zero-gain rule again:
    // off, but still at 1000 Hz.
    const struct {
        std::size_t slot;
        bool on;
        std::int32_t type;
        double hz, q, db;
    } expected[] = {{3, true, 0, 160, 0.7, 1.0},  {4, false, 0, 1000, 1.0, 0.0}, {5, true, 0, 3000, 0.7, 2.0},
                    {6, true, 2, 8000, 0.6, 3.0}, {7, true, 2, 12000, 0.6, -1.0}};
    for (const auto& e : expected) {
        EXPECT_EQ(s[e.slot].on, e.on) << e.slot;
        EXPECT_EQ(s[e.slot].type, e.type) << e.slot;
        EXPECT_EQ(s[e.slot].lanes[0].freq, e.hz) << e.slot;
        EXPECT_EQ(s[e.slot].lanes[0].Q, e.q) << e.slot;
        EXPECT_EQ(s[e.slot].lanes[0].gainDb, e.db) << e.slot;
    }
    // Slot 8 is the first one past the five bands, so the writer must leave it as the reset did.
    EXPECT_FALSE(s[8].on);
}

TEST(EqStage, HandLayerSwitchesFollowTheirRules)
{
    Devices d{};
    placeDefaults(rules(), *rules().find("allStreaming"), 2, d);
    // The true in a hand pair marks the value as set by hand. A hand-set cutoff turns the
    // high-pass on although the machine layer has it off.
    d.hpf.machine.on = false;
    d.hpf.hand.fq = {40.0, true};
    d.bands.machine.on = false;
    d.bands.machine.mud = -2.0;
    // One band set by hand switches the whole bands device on, so the machine's -2 dB in slot 4 is
    // written along with it.
    d.bands.hand.air = {1.5, true};
    EqStage s = flatStage();
    writeEq(d, rules(), s);
    EXPECT_TRUE(s[0].on);
    EXPECT_EQ(s[0].lanes[0].freq, 40.0);
    EXPECT_TRUE(s[4].on);
    EXPECT_EQ(s[4].lanes[0].gainDb, -2.0);
    EXPECT_TRUE(s[7].on);
    EXPECT_EQ(s[7].lanes[0].gainDb, 1.5);
    // An explicit hand switch outranks the hand-set cutoff. The same stage is reused, so this also
    // shows that writeEq turns off a slot it had turned on before.
    d.hpf.hand.on = {false, true};
    writeEq(d, rules(), s);
    EXPECT_FALSE(s[0].on);
}

TEST(EqCurve, FlatStageGridAndFinding)
{
    const EqStage s = flatStage();
    std::array<EqPoint, 128> points{};
    eqCurve(s, 48000.0, points);
    EXPECT_NEAR(points.front().hz, 20.0, 1e-9);
    EXPECT_NEAR(points.back().hz, 20000.0, 1e-6);
    for (const EqPoint& p : points)
        EXPECT_EQ(p.db, 0.0);
    // The grid ends at 20 kHz or at 0.49 of the rate, whichever is lower: 0.49 * 32000 = 15680.
    eqCurve(s, 32000.0, points);
    EXPECT_NEAR(points.back().hz, 15680.0, 1e-6);
    // 0.49 * 40816.33 is about 20000.002, just past the point where the 20 kHz end takes over.
    eqCurve(s, 40816.33, points);
    EXPECT_NEAR(points.back().hz, 20000.0, 1e-6);

    // With no deviation anywhere the finding still needs a place and a device, and it settles on
    // the first grid point and tilt.
    const EqFinding f = eqFinding(s, rules(), 48000.0);
    EXPECT_FALSE(f.warn);
    EXPECT_NEAR(f.hz, 20.0, 1e-9);
    EXPECT_EQ(f.db, 0.0);
    EXPECT_EQ(f.device, Device::tilt);
}

TEST(EqCurve, ShortSpansGiveTheFirstPointOrNothing)
{
    const EqStage s = flatStage();
    std::array<EqPoint, 1> one{};
    // A single point is the low end itself, hence the exact comparison; an empty span must be
    // accepted and return at once.
    eqCurve(s, 48000.0, one);
    EXPECT_EQ(one[0].hz, 20.0);
    eqCurve(s, 48000.0, std::span<EqPoint>());
}

TEST(EqCurve, TiltAndLowShelfReadAsDesigned)
{
    EqStage s = flatStage();
    // A tilt of 1.5 dB lowers the bottom by 1.5 and raises the top by 1.5, so the ends differ by 3
    // dB.
    writeEq(HpfFields<Value>{}, TiltFields<Value>{true, 1.5}, LowFields<Value>{}, BandsFields<Value>{}, rules(), s);
    std::array<EqPoint, 128> points{};
    eqCurve(s, 48000.0, points);
    EXPECT_NEAR(points.front().db, -1.5, 0.01);
    EXPECT_NEAR(points.back().db, 1.5, 0.05);

    EqStage low = flatStage();
    writeEq(HpfFields<Value>{}, TiltFields<Value>{}, LowFields<Value>{true, 3.0}, BandsFields<Value>{}, rules(), low);
    const EqFinding f = eqFinding(low, rules(), 48000.0);
    EXPECT_TRUE(f.warn);
    EXPECT_EQ(f.device, Device::low);
    EXPECT_NEAR(f.hz, 20.0, 1e-9);
    EXPECT_GT(f.db, 2.0);
}

TEST(EqCurve, BandsDominatingNameBands)
{
    EqStage s = flatStage();
    // The 4 dB bell at 3000 Hz outweighs the 0.5 dB tilt, so the finding names bands. The tilt
    // leans the peak a little, which the 300 Hz tolerance allows for.
    writeEq(HpfFields<Value>{}, TiltFields<Value>{true, 0.5}, LowFields<Value>{},
            BandsFields<Value>{0, 0, 4.0, 0, 0, true}, rules(), s);
    const EqFinding f = eqFinding(s, rules(), 48000.0);
    EXPECT_TRUE(f.warn);
    EXPECT_EQ(f.device, Device::bands);
    EXPECT_NEAR(f.hz, 3000.0, 300.0);
}

TEST(EqCurve, FrequenciesAreHeldInsideTheDrawableRange)
{
    // Writes slot 3 directly, because the band frequencies that writeEq sets are fixed by the
    // rules. The type stays as the reset left it.
    const auto bellAt = [](double hz) {
        EqStage s;
        resetStage(s);
        s[3].on = true;
        s[3].lanes[0].freq = hz;
        s[3].lanes[0].gainDb = 3.0;
        std::array<EqPoint, 128> points{};
        eqCurve(s, 48000.0, points);
        return points;
    };
    const auto five = bellAt(5.0);
    const auto ten = bellAt(10.0);
    const auto above = bellAt(30000.0);
    const auto cap = bellAt(0.49 * 48000.0);
    // 5 Hz is drawn as 10 Hz, and 30000 Hz as 0.49 * 48000 = 23520 Hz. Exact equality holds
    // because the held frequency leads to the same design.
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(five[i].db, ten[i].db);
        EXPECT_EQ(above[i].db, cap[i].db);
    }
}

TEST(EqCurve, AnEnabledBandOfAnotherShapeTraps)
{
    EqStage s = flatStage();
    s[9].on = true;
    // The curve must stop on an enabled shape it cannot draw instead of leaving it out and showing
    // a wrong line.
    s[9].type = 5;
    std::array<EqPoint, 128> points{};
    EXPECT_DEATH(eqCurve(s, 48000.0, points), "");
}

TEST(EqCurve, HighPassLossAndTheCutoffThatKeepsIt)
{
    // The loss is positive: 10 * log10(2) = 3.0103 dB at the cutoff, and 10 * log10(1 + 2^8) =
    // 24.1 dB one octave below for 24 dB per octave. Slope 0 means no filter and no loss.
    EXPECT_NEAR(highPassLossDb(80.0, 24, 48000.0, 80.0), 3.0103, 0.0005);
    EXPECT_NEAR(highPassLossDb(80.0, 24, 48000.0, 40.0), 24.1, 0.05);
    EXPECT_EQ(highPassLossDb(80.0, 0, 48000.0, 40.0), 0.0);
    // Even the lowest cutoff, 10 Hz, loses 3 dB at 10 Hz, more than the 1 dB allowed, so the
    // search returns that floor.
    EXPECT_EQ(highPassCutoffFor(10.0, 1.0, 24, 48000.0), 10.0);
    const double c = highPassCutoffFor(40.0, 1.0, 24, 48000.0);
    EXPECT_GT(c, 10.0);
    // The cutoff found is the highest one that keeps the limit: at c the loss is below 1 dB, and a
    // hair above c it reaches 1 dB.
    EXPECT_LT(highPassLossDb(c, 24, 48000.0, 40.0), 1.0);
    EXPECT_GE(highPassLossDb(std::nextafter(c, 1000.0) + 1e-9, 24, 48000.0, 40.0), 1.0 - 1e-9);
}

TEST(EqCurve, ProjectCurveWithAndWithoutTheHighPass)
{
    Project p;
    p.target = *rules().find("allStreaming");
    placeDefaults(rules(), p.target, 2, p.devices);
    p.devices.hpf.machine.on = true;
    p.devices.hpf.machine.fq = 40.0;
    std::array<EqPoint, 128> full{};
    std::array<EqPoint, 128> only{};
    eqCurve(p, rules(), 48000.0, full);
    eqOnlyCurve(p, rules(), 48000.0, only);
    // 20 Hz lies an octave below the 40 Hz cutoff, so the full curve drops there, while the curve
    // without the high-pass stays at exactly 0.
    EXPECT_LT(full.front().db, -10.0);
    EXPECT_EQ(only.front().db, 0.0);
}

} // namespace
} // namespace korvane::session::detail
