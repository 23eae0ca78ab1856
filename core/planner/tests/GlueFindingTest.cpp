/*
 * Checks the complete glue answer: its state, threshold, ratio and release for a source, a target
 * and a set of devices. Readings are first shifted to the reference loudness, the knob comes from
 * the machine or the hand layer, and the curve and tempo fill in the rest. Figures that cannot be
 * known yet stay empty instead of taking a default. The tests cover what turns the glue on or off,
 * and where hand values replace the curve, the tempo or the release limits.
 */
#include "core/planner/DevicePlacement.h"
#include "core/planner/GlueCurve.h"
#include "core/planner/GlueFinding.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

namespace korvane::session::detail {
namespace {

using testing::loudnessOf;
using testing::SourceResults;

// -12 LUFS integrated, -1 dBTP, short-term P95 -9 LUFS: at the -18 LUFS reference the gain is
// -6 dB and the P95 -15.
SourceResults measured()
{
    SourceResults r;
    loudnessOf(r, -12.0, -1.0);
    r.ready(2).number(2, "shortTermP95", -9.0);
    return r;
}

// The defaults differ by target: cd places an active glue of 2.6 dB, while allStreaming leaves the
// knob at 0. Tests choose the target to get one or the other.
Devices devicesFor(const PlanInputs& in)
{
    Devices d{};
    placeDefaults(in.rules, in.target, 2, d);
    return d;
}

TEST(InputLevels, AreTakenToTheReferenceLoudness)
{
    const SourceResults r = measured();
    const InputLevels l = inputLevels(testing::inputsFor("allStreaming", &r));
    EXPECT_EQ(l.gainDb, std::optional<double>(-6.0));
    EXPECT_EQ(l.truePeakDb, std::optional<double>(-7.0));
    EXPECT_EQ(l.shortTermP95Db, std::optional<double>(-15.0));

    // The P95 is measured, but without a loudness there is no gain to shift it by, so it stays
    // empty too.
    SourceResults noLoudness;
    noLoudness.ready(2).number(2, "shortTermP95", -9.0);
    const InputLevels none = inputLevels(testing::inputsFor("allStreaming", &noLoudness));
    EXPECT_FALSE(none.gainDb);
    EXPECT_FALSE(none.shortTermP95Db);
    EXPECT_FALSE(inputLevels(testing::inputsFor("allStreaming", nullptr)).gainDb);
}

TEST(SourceLength, ShortAndLongEnough)
{
    const SourceResults r;
    // Both limits are inclusive at the top: exactly 10 s is no longer short, and exactly 3 s is
    // long enough.
    EXPECT_TRUE(shortSource(testing::inputsFor("allStreaming", &r, 9.99)).yes);
    EXPECT_FALSE(shortSource(testing::inputsFor("allStreaming", &r, 10.0)).yes);
    EXPECT_EQ(shortSource(testing::inputsFor("allStreaming", &r, 10.0)).seconds, 10.0);
    EXPECT_TRUE(soundsLongEnough(testing::inputsFor("allStreaming", &r, 3.0)).yes);
    EXPECT_FALSE(soundsLongEnough(testing::inputsFor("allStreaming", &r, 2.99)).yes);
}

TEST(GlueFinding, TheCdTargetsGlueHangsBelowTheLoudPlaces)
{
    SourceResults r = measured();
    r.ready(11).number(11, "headlineBpm", 128).number(11, "headlineLabel", 3);
    const PlanInputs in = testing::inputsFor("cd", &r);
    const GlueFinding f = glueFinding(in, devicesFor(in));
    EXPECT_EQ(f.state, GlueState::on);
    EXPECT_DOUBLE_EQ(f.upToDb, 2.6);
    EXPECT_EQ(f.mix, 0.4);
    ASSERT_TRUE(f.detectorDb);
    // The detector level lies 1.5 dB above the shifted P95 of -15. The threshold is this level
    // plus the curve's offset.
    EXPECT_EQ(*f.detectorDb, -13.5);
    const GlueCurve curve = glueFor(rules(), 2.6);
    EXPECT_EQ(f.thresholdDb, std::optional<double>(-13.5 + curve.threshOffsetDb));
    EXPECT_EQ(f.ratio, std::optional<double>(curve.ratio));
    EXPECT_EQ(f.bpm, std::optional<double>(128.0));
    EXPECT_TRUE(f.tempoHeard);
    // One beat at 128 BPM is 468.75 ms, which the curve's divisor shortens.
    EXPECT_EQ(f.askedReleaseMs, std::optional<double>(60000.0 / 128.0 / curve.divisor));
    // heardBpm is filled when the measured tempo was not used; here it was, so it stays empty.
    EXPECT_FALSE(f.heardBpm);
}

TEST(GlueFinding, KnobZeroIsOffWithTheFallbackTempo)
{
    const SourceResults r = measured();
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    const GlueFinding f = glueFinding(in, devicesFor(in));
    EXPECT_EQ(f.state, GlueState::off);
    EXPECT_EQ(f.ratio, std::optional<double>(1.0));
    EXPECT_EQ(f.kneeDb, std::optional<double>(8.0));
    EXPECT_EQ(f.attackMs, std::optional<double>(30.0));
    // There is no tempo result here, but a glue that is off does not wait for one. It shows the
    // 120 BPM fallback, and 60000 / 120 / 2 = 250 ms.
    EXPECT_EQ(f.bpm, std::optional<double>(120.0));
    EXPECT_EQ(f.releaseMs, std::optional<double>(250.0));
    EXPECT_FALSE(f.tempoHeard);
}

TEST(GlueFinding, AnActiveGlueWithoutShortTermLoudnessIsUnavailable)
{
    // Loudness is present but the short-term P95 is missing, so the threshold has no level to hang
    // from.
    SourceResults r;
    loudnessOf(r, -12.0, -1.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    d.glue.hand.upToDb = {2.0, true};
    const GlueFinding f = glueFinding(in, d);
    EXPECT_EQ(f.state, GlueState::unavailable);
    // What was asked for is still reported; what depends on the measurement stays empty.
    EXPECT_EQ(f.upToDb, 2.0);
    EXPECT_EQ(f.mix, 0.4);
    EXPECT_FALSE(f.ratio);
    EXPECT_FALSE(f.releaseMs);
}

TEST(GlueFinding, TickedOnWithoutAnAmountTakesTheTickedSettings)
{
    const SourceResults r = measured();
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    // A tick without an amount uses fixed settings for ratio, knee, attack and release instead of
    // the curve's, which is why no tempo is reported. The threshold still takes its offset from
    // the curve for 2.6 dB.
    d.glue.hand.on = {true, true};
    EXPECT_TRUE(glueTicked(d.glue));
    EXPECT_DOUBLE_EQ(glueKnob(in.rules, d.glue), 2.6);
    const GlueFinding f = glueFinding(in, d);
    EXPECT_EQ(f.state, GlueState::on);
    EXPECT_DOUBLE_EQ(f.upToDb, 2.6);
    EXPECT_EQ(f.ratio, std::optional<double>(2.0));
    EXPECT_EQ(f.kneeDb, std::optional<double>(6.0));
    EXPECT_EQ(f.attackMs, std::optional<double>(30.0));
    EXPECT_EQ(f.releaseMs, std::optional<double>(300.0));
    EXPECT_EQ(f.askedReleaseMs, std::optional<double>(300.0));
    EXPECT_FALSE(f.bpm);
    EXPECT_EQ(f.thresholdDb, std::optional<double>(-13.5 + glueFor(rules(), 2.6).threshOffsetDb));

    // For the same ticked devices glueMachine leaves the tick out of its state and mix, yet still
    // reports the 300 ms release.
    const GlueFinding machine = glueMachine(in, d);
    EXPECT_EQ(machine.state, GlueState::off);
    EXPECT_EQ(machine.mix, 0.0);
    EXPECT_EQ(machine.releaseMs, std::optional<double>(300.0));
}

TEST(GlueFinding, ReleasesHeldByTheLimitsButNotByHand)
{
    SourceResults r = measured();
    r.ready(11).number(11, "headlineBpm", 300).number(11, "headlineLabel", 3);
    const PlanInputs in = testing::inputsFor("cd", &r);
    Devices d = devicesFor(in);
    const GlueFinding asked = glueLaw(in, 6.0, true);
    // At 300 BPM a beat is 200 ms, and the divisor at this depth takes it below 50. The release is
    // held at 50, and the asked value is kept beside it.
    EXPECT_EQ(asked.releaseMs, std::optional<double>(50.0));
    EXPECT_TRUE(asked.releaseHeld);
    EXPECT_LT(*asked.askedReleaseMs, 50.0);

    // 30 ms is below the limit, but a release set by hand is taken as it stands and no longer
    // depends on the tempo.
    d.glue.hand.releaseMs = {30.0, true};
    const GlueFinding hand = glueFinding(in, d);
    EXPECT_EQ(hand.releaseMs, std::optional<double>(30.0));
    EXPECT_EQ(hand.askedReleaseMs, std::optional<double>(30.0));
    EXPECT_FALSE(hand.releaseHeld);
    EXPECT_FALSE(hand.bpm);
}

TEST(GlueFinding, AnUnsureTempoIsShownBesideTheFallback)
{
    SourceResults r = measured();
    // Label 1 is too unsure to use, so the release follows 120 BPM while 97 is reported for
    // display.
    r.ready(11).number(11, "headlineBpm", 97).number(11, "headlineLabel", 1);
    const PlanInputs in = testing::inputsFor("cd", &r);
    const GlueFinding f = glueFinding(in, devicesFor(in));
    EXPECT_EQ(f.bpm, std::optional<double>(120.0));
    EXPECT_EQ(f.heardBpm, std::optional<double>(97.0));
    EXPECT_FALSE(f.tempoHeard);

    SourceResults none = measured();
    // A ready measurement without numbers must not show up as a heard tempo of 0.
    none.ready(11);
    const PlanInputs in2 = testing::inputsFor("cd", &none);
    EXPECT_FALSE(glueFinding(in2, devicesFor(in2)).heardBpm);
}

TEST(GlueFinding, AnActiveGlueWaitsForItsTempo)
{
    const SourceResults r = measured();
    const PlanInputs in = testing::inputsFor("cd", &r);
    const GlueFinding f = glueFinding(in, devicesFor(in));
    EXPECT_EQ(f.state, GlueState::on);
    EXPECT_TRUE(f.ratio);
    // Unlike a glue that is off, an active one does not borrow the fallback while the tempo is
    // unmeasured. Tempo and release stay empty, though the ratio is already known.
    EXPECT_FALSE(f.bpm);
    EXPECT_FALSE(f.releaseMs);
}

TEST(GlueFinding, AShareOfNothingOrAShellWithoutGlueKeepsItOff)
{
    const SourceResults r = measured();
    PlanInputs in = testing::inputsFor("cd", &r);
    Devices d = devicesFor(in);
    // A share this small counts as nothing, so the test is not simply for a share of exactly 0.
    d.glue.hand.share = {0.0005, true};
    EXPECT_EQ(glueFinding(in, d).state, GlueState::off);
    d.glue.hand.share = {0.5, true};
    EXPECT_EQ(glueFinding(in, d).state, GlueState::on);

    d.glue.hand = {};
    d.glue.hand.on = {true, true};
    // Clearing bit 2 takes glue out of the shell. That beats the tick, but the settings are still
    // filled in so they can be shown.
    in.deviceSet = 511u & ~(1u << 2);
    const GlueFinding f = glueFinding(in, d);
    EXPECT_EQ(f.state, GlueState::off);
    EXPECT_TRUE(f.ratio);
    EXPECT_TRUE(f.releaseMs);
}

} // namespace
} // namespace korvane::session::detail
