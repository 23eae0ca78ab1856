/*
 * Checks what the planner concludes about saturation, the limiter's needles and dither from
 * measured readings and device settings. A test fills SourceResults, wraps it in PlanInputs for a
 * named target, places that target's default devices and then overrides single values in the hand
 * layer. The finding functions turn inputs and devices into an answer with its reason. PlanInputs
 * refers to the results instead of copying them, so results changed later are seen by the next
 * call and must outlive the inputs.
 */
#include "core/planner/DevicePlacement.h"
#include "core/planner/Findings.h"
#include "PlannerFixtures.h"

#include <gtest/gtest.h>

namespace korvane::session::detail {
namespace {

using testing::loudnessOf;
using testing::SourceResults;

// Gives the devices as the target's defaults place them, so that whatever a test then sets in the
// hand layer is the one difference.
Devices devicesFor(const PlanInputs& in)
{
    Devices d{};
    placeDefaults(in.rules, in.target, 2, d);
    return d;
}

TEST(SaturationFinding, DriveGrowsAsThePeakAtTheReferenceFalls)
{
    // -12 LUFS at the -18 reference is -6 dB of gain: a true peak of 0 dBTP lands at -6.
    SourceResults r;
    loudnessOf(r, -12.0, 0.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    d.saturation.hand.drive = {6.0, true};
    const SaturationFinding f = saturationFinding(in, d);
    EXPECT_TRUE(f.on);
    EXPECT_EQ(f.knobDb, 6.0);
    EXPECT_EQ(f.truePeakDb, std::optional<double>(-6.0));
    ASSERT_TRUE(f.driveDb);
    // The knob asks for 6 dB as if the peak stood at 0. With the peak at -6 more drive is needed,
    // 9.501 dB, which is still less than the knob plus the missing 6.
    EXPECT_NEAR(*f.driveDb, 9.501, 0.0005);

    SourceResults atZero;
    // At -18 LUFS no gain is applied, the peak stays at 0 and the drive equals the knob.
    loudnessOf(atZero, -18.0, 0.0);
    const SaturationFinding same = saturationFinding(testing::inputsFor("allStreaming", &atZero), d);
    EXPECT_NEAR(*same.driveDb, 6.0, 1e-12);
}

TEST(SaturationFinding, ATickWithoutADriveTakesTheTickedKnob)
{
    SourceResults r;
    loudnessOf(r, -12.0, 0.0);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    // A drive of 0 set by hand is a real choice and means off; it is not replaced by the ticked
    // knob.
    d.saturation.hand.drive = {0.0, true};
    EXPECT_FALSE(saturationFinding(in, d).on);
    EXPECT_EQ(saturationFinding(in, d).knobDb, 0.0);
    // The hand layer is cleared first, because the drive of 0 would still count. With the tick
    // alone, the knob becomes 6 dB.
    d.saturation.hand = {};
    d.saturation.hand.on = {true, true};
    EXPECT_TRUE(saturationTicked(d.saturation));
    const SaturationFinding f = saturationFinding(in, d);
    EXPECT_TRUE(f.on);
    EXPECT_EQ(f.knobDb, 6.0);
    // A share of 0 turns the finding off even while the tick stands.
    d.saturation.hand.share = {0.0, true};
    EXPECT_FALSE(saturationFinding(in, d).on);
}

// A source whose needles the clipper may judge: a need of 5 dB on allStreaming (-14 LUFS,
// -1 dBTP) with a peak-to-loudness ratio of 12 dB, 40 clip runs over ten minutes.
struct NeedlesCase {
    const char* what;
    double plr, p90, bass;
    NeedlesWhy why;
    NeedlesPlace place;
    double cut;
};

// Sets the true peak plr above the loudness, so the ratio is exactly plr. The runs argument
// changes the clip runs in measurement 1, while the needle runs in measurement 12 stay at 40.
SourceResults needlesSource(double plr, double p90, double bass, double runs = 40)
{
    SourceResults r;
    loudnessOf(r, -14.0, -14.0 + plr);
    r.ready(1).number(1, "runCount", runs);
    r.ready(12).number(12, "runCount", 40).number(12, "p90Ms", p90).number(12, "bassDoseShare", bass);
    return r;
}

TEST(NeedlesAnswer, ExcursionsDecideTheCut)
{
    // Each row after the first changes one reading from it. Longer excursions halve the cut and
    // then end it; a large bass share or a low ratio ends it whatever their length.
    const NeedlesCase cases[] = {
        {"short", 12, 1.5, 0.2, NeedlesWhy::cut, NeedlesPlace::shortRuns, 3.0},
        {"between", 12, 4.0, 0.2, NeedlesWhy::cut, NeedlesPlace::between, 1.5},
        {"bass", 12, 1.5, 0.6, NeedlesWhy::bass, NeedlesPlace::none, 0},
        {"long", 12, 8.0, 0.2, NeedlesWhy::longRuns, NeedlesPlace::none, 0},
        {"low plr", 7, 1.5, 0.2, NeedlesWhy::lowPlr, NeedlesPlace::none, 0},
    };
    for (const NeedlesCase& c : cases) {
        // 40 clip runs in 600 s is 4 a minute, under the limit of 10, so none of these rows stops
        // early as clipped.
        SourceResults r = needlesSource(c.plr, c.p90, c.bass);
        PlanInputs in = testing::inputsFor("allStreaming", &r, 600.0);
        in.needlesAgree = true;
        // The need is the ratio less the 13 dB the target allows; lift the loudness edit so
        // that the need stays above the little-need bound for every ratio.
        in.targetEdits.lufs = {-14.0 + (5.0 - (c.plr - 13.0)), true};
        // For a ratio of 12 the edit is -8 LUFS, which leaves 7 dB up to -1 dBTP, so the need is
        // 12 - 7 = 5. For a ratio of 7 it is -3 LUFS and 7 - 2 = 5.
        const NeedlesAnswer a = needlesAnswer(in);
        EXPECT_EQ(a.why, c.why) << c.what;
        EXPECT_EQ(a.place, c.place) << c.what;
        EXPECT_EQ(a.needDb, std::optional<double>(5.0)) << c.what;
        EXPECT_EQ(a.plrDb, std::optional<double>(c.plr)) << c.what;
        EXPECT_EQ(a.runs, 40u) << c.what;
        EXPECT_TRUE(a.p90Ms) << c.what;
        // Without a cut the amount is empty, not 0, so callers must look before reading it.
        if (c.why == NeedlesWhy::cut)
            EXPECT_EQ(a.cutDb, std::optional<double>(c.cut)) << c.what;
        else
            EXPECT_FALSE(a.cutDb) << c.what;
    }
}

TEST(NeedlesAnswer, TheFirstReasonNotToCutWins)
{
    SourceResults little;
    // The ratio is 9.5 dB and the target allows 13, so the need is -3.5 dB.
    loudnessOf(little, -10.0, -0.5);
    EXPECT_EQ(needlesAnswer(testing::inputsFor("allStreaming", &little)).why, NeedlesWhy::littleNeed);
    EXPECT_EQ(needlesAnswer(testing::inputsFor("allStreaming", &little)).needDb, std::optional<double>(-3.5));
    // The same source on lp is refused for its target, which therefore comes before the
    // little-need reason.
    EXPECT_EQ(needlesAnswer(testing::inputsFor("lp", &little)).why, NeedlesWhy::target);
    EXPECT_EQ(needlesAnswer(testing::inputsFor("allStreaming", nullptr)).why, NeedlesWhy::noReadings);

    SourceResults quiet;
    // The ratio of 20 dB would give a need of 7, enough to go on, so the low loudness alone is
    // what stops it.
    loudnessOf(quiet, -60.0, -40);
    EXPECT_EQ(needlesAnswer(testing::inputsFor("allStreaming", &quiet)).why, NeedlesWhy::quiet);

    // 12 clip runs in 60 s is 12 a minute, at any rate: clipped before the needles are read.
    SourceResults clipped = needlesSource(17, 1.5, 0.2, 12);
    PlanInputs in = testing::inputsFor("allStreaming", &clipped, 60.0);
    in.rate = 44100;
    // Rate and frames change together to keep the length at 60 s; changing the rate alone would
    // alter the clip runs per minute.
    in.frames = 44100 * 60;
    in.needlesAgree = true;
    const NeedlesAnswer a = needlesAnswer(in);
    EXPECT_EQ(a.why, NeedlesWhy::clipped);
    EXPECT_EQ(a.clippedPerMinute, std::optional<double>(12.0));
    EXPECT_EQ(a.runs, 12u);
    // The excursion length is measured and agrees, yet stays empty, because the clipped reason is
    // returned before it is read.
    EXPECT_FALSE(a.p90Ms);

    PlanInputs shell = in;
    // Nine device bits with bit 5 cleared. The shell reason outranks clipped, which the same
    // inputs gave just before.
    shell.deviceSet = 511u & ~(1u << 5);
    EXPECT_EQ(needlesAnswer(shell).why, NeedlesWhy::shell);
    // The limit is inclusive: exactly 10 a minute counts as clipped.
    EXPECT_TRUE(regularlyClipped(rules(), 10.0).clipped);
    EXPECT_FALSE(regularlyClipped(rules(), 9.99).clipped);
    EXPECT_EQ(regularlyClipped(rules(), 1).threshold, 10.0);
}

TEST(NeedlesAnswer, WaitsForAnAgreeingNeedlesMeasurement)
{
    // A ratio of 17 gives a need of 4 dB, enough to get past the little-need reason and reach the
    // needles measurement.
    SourceResults r = needlesSource(17, 1.5, 0.2);
    PlanInputs in = testing::inputsFor("allStreaming", &r, 600.0);
    // Measurement 12 is ready, but needlesAgree is not yet set, so its values must not be used.
    EXPECT_EQ(needlesAnswer(in).why, NeedlesWhy::pending);
    in.needlesAgree = true;
    r.status(12, 0, MeasurementReason::pending);
    EXPECT_EQ(needlesAnswer(in).why, NeedlesWhy::pending);
    // Once the measurement has ended without a result the answer is unmeasured instead of pending,
    // and the measurement's own reason is passed on.
    r.status(12, 2, MeasurementReason::tooShort);
    const NeedlesAnswer failed = needlesAnswer(in);
    EXPECT_EQ(failed.why, NeedlesWhy::unmeasured);
    EXPECT_EQ(failed.reason, MeasurementReason::tooShort);
    r.status(12, 3, MeasurementReason::needNotAbove3);
    EXPECT_EQ(needlesAnswer(in).why, NeedlesWhy::unmeasured);
    EXPECT_EQ(needlesAnswer(in).reason, MeasurementReason::needNotAbove3);

    SourceResults noP90;
    loudnessOf(noP90, -14, 3);
    // The measurement is ready but lacks p90Ms, which is answered as unsupported and not taken as
    // 0.
    noP90.ready(12).number(12, "runCount", 4).number(12, "bassDoseShare", 0.1);
    PlanInputs in2 = testing::inputsFor("allStreaming", &noP90);
    in2.needlesAgree = true;
    EXPECT_EQ(needlesAnswer(in2).why, NeedlesWhy::unmeasured);
    EXPECT_EQ(needlesAnswer(in2).reason, MeasurementReason::unsupported);

    SourceResults noRuns;
    loudnessOf(noRuns, -14, 3);
    // With no runs there is nothing to cut, even though the short p90 and small bass share would
    // otherwise allow it.
    noRuns.ready(12).number(12, "runCount", 0).number(12, "p90Ms", 1).number(12, "bassDoseShare", 0.1);
    PlanInputs in3 = testing::inputsFor("allStreaming", &noRuns);
    in3.needlesAgree = true;
    EXPECT_EQ(needlesAnswer(in3).why, NeedlesWhy::noExcursions);
}

TEST(LimiterFinding, AManualCutAgainstTheMachine)
{
    SourceResults r;
    loudnessOf(r, -10.0, -0.5);
    const PlanInputs in = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(in);
    // The cut needs both the manual mode and an amount here. The machine sees little need, so the
    // finding marks the hand as going against it.
    d.limiter.hand.needles = {NeedlesMode::manual, true};
    d.limiter.hand.needlesDb = {2.0, true};
    const LimiterFinding f = limiterFinding(in, d);
    EXPECT_EQ(f.why, NeedlesWhy::littleNeed);
    EXPECT_EQ(f.mode, NeedlesMode::manual);
    EXPECT_TRUE(f.cutting);
    EXPECT_EQ(f.cutDb, 2.0);
    EXPECT_EQ(f.provenance, NeedlesProvenance::byHand);
    EXPECT_TRUE(f.againstMachine);
    EXPECT_EQ(f.ceilingDbTp, -1.0);

    SourceResults pending = needlesSource(17, 1.5, 0.2);
    const PlanInputs waiting = testing::inputsFor("allStreaming", &pending, 600.0);
    const LimiterFinding w = limiterFinding(waiting, d);
    EXPECT_EQ(w.why, NeedlesWhy::pending);
    EXPECT_TRUE(w.cutting);
    // While the answer is pending the machine has no verdict, so a manual cut cannot contradict
    // it.
    EXPECT_FALSE(w.againstMachine);
}

TEST(LimiterFinding, FollowsTheAnswerUntilAShareStopsIt)
{
    SourceResults r = needlesSource(12, 1.5, 0.2);
    PlanInputs in = testing::inputsFor("allStreaming", &r, 600.0);
    in.needlesAgree = true;
    // At -8 LUFS and -1 dBTP the ratio of 12 leaves a need of 5 dB, so the machine answers with
    // the 3 dB cut for short runs.
    in.targetEdits.lufs = {-8.0, true};
    Devices d = devicesFor(in);
    const LimiterFinding f = limiterFinding(in, d);
    EXPECT_EQ(f.place, NeedlesPlace::shortRuns);
    EXPECT_TRUE(f.cutting);
    EXPECT_EQ(f.cutDb, 3.0);
    EXPECT_EQ(f.answerCutDb, std::optional<double>(3.0));
    EXPECT_EQ(f.provenance, NeedlesProvenance::follows);
    EXPECT_FALSE(f.againstMachine);

    // A cut share of 0 leaves nothing to cut, so the limiter no longer follows the machine's
    // answer.
    d.limiter.hand.cutShare = {0.0, true};
    const LimiterFinding stopped = limiterFinding(in, d);
    EXPECT_FALSE(stopped.cutting);
    EXPECT_EQ(stopped.provenance, NeedlesProvenance::otherwise);

    // Fresh devices without the share, so that the cleared device bit is the sole cause of the off
    // mode.
    Devices shellDevices = devicesFor(in);
    in.deviceSet = 511u & ~(1u << 5);
    const LimiterFinding shell = limiterFinding(in, shellDevices);
    EXPECT_EQ(shell.mode, NeedlesMode::off);
    EXPECT_FALSE(shell.cutting);
    EXPECT_EQ(shell.why, NeedlesWhy::shell);
}

TEST(LimiterFinding, VinylAndTheDevicesSettings)
{
    SourceResults r;
    loudnessOf(r, -14.0, -4.0);
    PlanInputs in = testing::inputsFor("lp", &r);
    // The edit asks for a true peak 2 dB above the medium's -3. The ceiling follows the edit, and
    // vinylCeiling flags the conflict.
    in.targetEdits.tp = {-1.0, true};
    Devices d = devicesFor(in);
    // A factor of 1 set by hand comes out as 2.
    d.limiter.hand.oversampling = {1, true};
    const LimiterFinding f = limiterFinding(in, d);
    EXPECT_TRUE(f.vinyl);
    EXPECT_EQ(f.mediumTpDb, -3.0);
    EXPECT_EQ(f.ceilingDbTp, -1.0);
    EXPECT_TRUE(f.vinylCeiling);
    EXPECT_FALSE(f.vinylNeedles);
    EXPECT_EQ(f.vinylTopHz, 16000.0);
    EXPECT_EQ(f.mode, NeedlesMode::off);
    EXPECT_EQ(f.oversampling, 2);
    EXPECT_EQ(f.releaseMs, 50.0);
    EXPECT_EQ(f.lookaheadMs, 1.0);
    EXPECT_FALSE(f.dualRelease);
    EXPECT_EQ(f.slowReleaseMs, 200.0);

    const PlanInputs streaming = testing::inputsFor("allStreaming", &r);
    const LimiterFinding s = limiterFinding(streaming, devicesFor(streaming));
    // A target that is not vinyl reports 0 for the top frequency instead of a limit.
    EXPECT_EQ(s.vinylTopHz, 0.0);
    EXPECT_EQ(s.oversampling, 4);
}

TEST(DitherFinding, AppliesOnlyToShortWordLengths)
{
    // Dither is decided from the target's word length and the hand switch, so empty results are
    // enough.
    const SourceResults r;
    const PlanInputs wide = testing::inputsFor("allStreaming", &r);
    Devices d = devicesFor(wide);
    // At 24 bits dither is not applied even when ticked; kept records that the hand's choice still
    // stands for a shorter word length.
    d.dither.hand.on = {true, true};
    const DitherFinding kept = ditherFinding(wide, d);
    EXPECT_EQ(kept.bits, 24);
    EXPECT_FALSE(kept.applies);
    EXPECT_FALSE(kept.on);
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(kept.shaping, 0);

    const PlanInputs cd = testing::inputsFor("cd", &r);
    Devices c = devicesFor(cd);
    const DitherFinding on = ditherFinding(cd, c);
    EXPECT_EQ(on.bits, 16);
    EXPECT_TRUE(on.applies);
    EXPECT_TRUE(on.on);
    EXPECT_EQ(on.shaping, 1);
    // At 16 bits the switch does apply, so turning it off is reported as offByHand and not as a
    // kept choice.
    c.dither.hand.on = {false, true};
    const DitherFinding off = ditherFinding(cd, c);
    EXPECT_FALSE(off.on);
    EXPECT_TRUE(off.offByHand);
    EXPECT_FALSE(off.kept);
}

} // namespace
} // namespace korvane::session::detail
