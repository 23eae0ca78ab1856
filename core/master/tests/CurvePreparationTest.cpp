/*
 * Pins the numbers worked out before a curve landing starts: the plan values, the saturation scale
 * and the landing settings derived from a main plan. The tests feed the engine rules and
 * hand-chosen levels into these functions and compare the returned records. They share nothing but
 * the rules view, so they can run in any order.
 */
#include "core/master/CurvePreparation.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

toml::embedded::View engine() { return rules().engine; }

TEST(CurvePreparation, PlainCurveGlueFromTheBudget)
{
    // Target -9 LUFS under -1 dBTP; the source is at -16 LUFS with a -2 dBTP true peak.
    const CurvePlanValues v = curvePlanValues(engine(), LoudnessMode::curveDense, -2.0, -16.0, -1.0, -9.0, {});
    // The later values mean something only in a valid plan, so the test stops here if planning
    // failed.
    ASSERT_TRUE(v.valid);
    EXPECT_EQ(v.budgetDb, 1.75);
    EXPECT_EQ(v.needDb, 0.0);
    // The wanted glue is a tenth of the budget: 1.75 * 0.1 = 0.175 dB.
    EXPECT_NEAR(v.glueWantDb, 0.175, 1e-12);
    EXPECT_EQ(v.glueMix, 0.4);
    EXPECT_EQ(v.glueMaxDb, 6.0);
    // The knob is checked by its effect: blended at mix 0.4 it must give back the 0.175 dB wanted.
    EXPECT_NEAR(curveBlendDb(v.glueKnobDb, 0.4), 0.175, 1e-9);
    EXPECT_NEAR(v.limiterDb, curveLimiterDb(v.rules, 1.75), 0);
    EXPECT_FALSE(v.glueByHand);

    // The last argument is the choice by hand: empty leaves it to the plan, false forces no glue,
    // true asks for glue and sets glueByHand.
    const CurvePlanValues off = curvePlanValues(engine(), LoudnessMode::curveDense, -2.0, -16.0, -1.0, -9.0, false);
    EXPECT_EQ(off.glueWantDb, 0.0);
    EXPECT_EQ(off.glueKnobDb, 0.0);
    const CurvePlanValues on = curvePlanValues(engine(), LoudnessMode::curveDense, -2.0, -16.0, -1.0, -9.0, true);
    EXPECT_NEAR(on.glueWantDb, 0.175, 1e-12);
    EXPECT_TRUE(on.glueByHand);
}

TEST(CurvePreparation, Curve3NeedAndGlueFromThePeakToLoudnessRatio)
{
    // PLR 14 dB over 8 dB of room: need 3.78 dB; without hand glue the curve starts without glue.
    const CurvePlanValues v = curvePlanValues(engine(), LoudnessMode::curve3Dense, -2.0, -16.0, -1.0, -9.0, {});
    ASSERT_TRUE(v.valid);
    EXPECT_NEAR(v.plrDb, 14.0, 1e-12);
    // The need fits 0.73 * (14 - 8) - 0.6 = 3.78, the ratio's excess over the room put through
    // needB and needA.
    EXPECT_NEAR(v.needDb, 3.78, 1e-12);
    EXPECT_EQ(v.glueWantDb, 0.0);
    EXPECT_EQ(v.glueKnobDb, 0.0);
    EXPECT_EQ(v.limiterDb, 1.0);
    const CurvePlanValues on = curvePlanValues(engine(), LoudnessMode::curve3Dense, -2.0, -16.0, -1.0, -9.0, true);
    EXPECT_NEAR(on.glueWantDb, 3.78 * 0.1, 1e-12);

    // A missing true peak still plans: the ratio and need are unknown, the need counts 0.
    const CurvePlanValues blind = curvePlanValues(engine(), LoudnessMode::curve3Dense, NAN, -16.0, -1.0, -9.0, true);
    EXPECT_TRUE(blind.valid);
    EXPECT_TRUE(std::isnan(blind.plrDb));
    EXPECT_EQ(blind.needDb, 0.0);
}

TEST(CurvePreparation, ModesWithoutCurveRulesCannotPlan)
{
    EXPECT_FALSE(curvePlanValues(engine(), LoudnessMode::maxDense, -2, -16, -1, -9, {}).valid);
    EXPECT_FALSE(curvePlanValues(engine(), LoudnessMode::manual, -2, -16, -1, -9, {}).valid);
}

TEST(CurvePreparation, SaturationTemplateReachesTheSteeringDrive)
{
    mastering::ClipperParams c;
    c.driveDb = 3.0f;
    double uMax = 0;
    const CurveSaturation s = curveSaturationOf(c, true, 6.0, 12.0, uMax);
    // The largest u is 6 / 3 = 2, and u = 1 gives the template's own 3 dB drive.
    EXPECT_EQ(uMax, 2.0);
    EXPECT_NEAR(curveSaturationAt(s, 1.0).driveDb, 3.0f, 1e-5f);
    const CurveSaturation off = curveSaturationOf(c, false, 6.0, 12.0, uMax);
    // uMax still held 2 from the call before, so this shows that the call without saturation
    // writes it too.
    EXPECT_EQ(uMax, 0.0);
    EXPECT_EQ(off.driveScale, 1.0);
}

TEST(CurvePreparation, CurveSettingsCarryTheRealTarget)
{
    LandingSettings main;
    main.targetLufs = -5.0; // the max twin's ceiling
    main.limiterBudgetDb = 1.75;
    main.maxMode = true;
    main.machineGlueDb = 0.3;
    main.ceilingDbTp = -1.0;
    const CurveRules r = curveRules(engine(), LoudnessMode::curveDense);
    const LandingSettings s = curveLandingSettings(main, r, -9.0, -18.0, false);
    // The main settings must come out unchanged, since only the returned copy takes the real
    // target.
    EXPECT_EQ(main.targetLufs, -5.0);
    EXPECT_EQ(s.targetLufs, -9.0);
    EXPECT_EQ(s.limiterBudgetDb, LandingSettings::kInf);
    EXPECT_EQ(s.budgetKind, 2u);
    EXPECT_FALSE(s.maxMode);
    // NaN marks the glue as unset; it compares unequal even to itself, hence isnan.
    EXPECT_TRUE(std::isnan(s.machineGlueDb));
    EXPECT_EQ(s.passes, 6u);
    // The distance is target less reference: -9 - (-18) = 9 dB.
    EXPECT_EQ(s.targetOverReferenceDb, 9.0);
    EXPECT_EQ(s.curveA, r.gainProbeDb);
    EXPECT_EQ(s.curveB, 0.8);
    EXPECT_TRUE(s.curveSettings);
    EXPECT_EQ(s.ceilingDbTp, -1.0);
    EXPECT_EQ(curveLandingSettings(main, r, -9.0, -18.0, true).passes, 32u);
}

} // namespace
} // namespace korvane::session::detail
