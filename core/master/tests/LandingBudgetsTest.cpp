/*
 * Pins the rule lookups and small decisions behind a landing: budgets by target and mode, the
 * reason a max landing stopped, expected passes, the progress bar and the curve rules. Most
 * expected values come straight from the engine rules, so a change to those rules has to be
 * matched here. ExpectedBar is the one object under test that keeps state between calls; the
 * others are plain functions of their arguments.
 */
#include "core/master/CurveRules.h"
#include "core/master/LandingBudgets.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane::session::detail {
namespace {

toml::embedded::View engine() { return rules().engine; }

TEST(LandingBudgets, LimiterBudgetByTargetBand)
{
    struct Case {
        double target;
        double budget;
    };
    // The middle band includes both its ends: -10 and -8 give 7, while a hair below gives 4 and a
    // hair above 7.5.
    for (const Case& c : {Case{-10, 7}, Case{-8, 7}, Case{-10.0001, 4}, Case{-7.9999, 7.5}, Case{-23, 4},
                          Case{-9, 7}})
        EXPECT_EQ(limiterBudgetDb(engine(), c.target), c.budget) << c.target;
    EXPECT_TRUE(std::isnan(limiterBudgetDb(engine(), NAN)));
    EXPECT_TRUE(std::isnan(limiterBudgetDb(engine(), INFINITY)));
}

TEST(LandingBudgets, MaxBudgetThroughTheTwin)
{
    EXPECT_TRUE(std::isnan(maxBudgetDb(engine(), LoudnessMode::manual)));
    EXPECT_EQ(maxBudgetDb(engine(), LoudnessMode::maxClean), 0.5);
    EXPECT_EQ(maxBudgetDb(engine(), LoudnessMode::maxDense), 1.75);
    EXPECT_EQ(maxBudgetDb(engine(), LoudnessMode::maxNuke), 7.0);
    // A curve mode's twin need not share its suffix: curve4Clean gets 3.0, not the 0.5 of
    // maxClean.
    EXPECT_EQ(maxBudgetDb(engine(), LoudnessMode::curve4Clean), 3.0);
    EXPECT_EQ(maxBudgetDb(engine(), LoudnessMode::curveDense), 1.75);
    EXPECT_EQ(maxBudgetDb(engine(), LoudnessMode::curve3Nuke), 7.0);
    // A value outside the enum gives NaN, as manual does, instead of some mode's budget.
    EXPECT_TRUE(std::isnan(maxBudgetDb(engine(), static_cast<LoudnessMode>(200))));
    EXPECT_FALSE(maxCleaner(engine(), LoudnessMode::manual));
    EXPECT_TRUE(maxCleaner(engine(), LoudnessMode::maxClean));
    EXPECT_TRUE(maxCleaner(engine(), LoudnessMode::curve4Nuke));
}

TEST(LandingBudgets, StopReasons)
{
    using I = MaxStopInputs;
    // The flags rank in their order, so with all three set the first one wins. Without flags the
    // two numbers decide: a 0 in the first means Ceiling, a first below the second means Budget,
    // and otherwise it is Passes.
    EXPECT_EQ(maxStopOf(I{true, true, true, 0, 0}), MaxStop::TruePeak);
    EXPECT_EQ(maxStopOf(I{false, true, true, 0, 0}), MaxStop::OverBudget);
    EXPECT_EQ(maxStopOf(I{false, false, true, 1, 2}), MaxStop::Floor);
    EXPECT_EQ(maxStopOf(I{false, false, false, 0, 2}), MaxStop::Ceiling);
    EXPECT_EQ(maxStopOf(I{false, false, false, 1, 2}), MaxStop::Budget);
    EXPECT_EQ(maxStopOf(I{false, false, false, 1, 1}), MaxStop::Passes);
    EXPECT_EQ(maxStopOf(I{false, false, false, 4, 2}), MaxStop::Passes);

    // Here the second flag does not lead to OverBudget: with the third also set, the answer is
    // Floor or the Guard passed in, depending on the bool.
    EXPECT_EQ(cleanStopOf(MaxStop::Ceiling, true, I{true, false, false, 0, 0}), MaxStop::TruePeak);
    EXPECT_EQ(cleanStopOf(MaxStop::Ceiling, true, I{false, true, true, 0, 0}), MaxStop::Floor);
    EXPECT_EQ(cleanStopOf(MaxStop::Guard, false, I{false, true, true, 0, 0}), MaxStop::Guard);
    EXPECT_EQ(cleanStopOf(MaxStop::Guard, true, I{false, false, false, 1, 2}), MaxStop::Budget);
    EXPECT_EQ(cleanStopOf(MaxStop::Guard, false, I{false, false, false, 3, 2}), MaxStop::Passes);
}

TEST(LandingBudgets, ExpectedPassesAndBar)
{
    EXPECT_EQ(expectedPasses(engine(), LoudnessMode::manual), 4u);
    EXPECT_EQ(expectedPasses(engine(), LoudnessMode::maxNuke), 12u);
    EXPECT_EQ(expectedPasses(engine(), LoudnessMode::maxClean), 12u);
    EXPECT_EQ(expectedPasses(engine(), LoudnessMode::curveClean), 6u);
    EXPECT_EQ(expectedPasses(engine(), LoudnessMode::curve4Dense), 6u);
    EXPECT_EQ(expectedPasses(engine(), static_cast<LoudnessMode>(99)), 4u);

    // Nothing expected gives 0, not the NaN of a division 0 / 0.
    EXPECT_EQ(landingBar(0, 0), 0);
    EXPECT_EQ(landingBar(4, 4), 0.8);
    // Up to the expected count the bar runs evenly to 0.8. Each whole pass beyond halves the rest,
    // 0.2 to 0.1 to 0.05, and part of a pass moves evenly in between, so 4.5 of 4 gives 0.85 and 1
    // is never reached.
    EXPECT_DOUBLE_EQ(landingBar(4.5, 4), 0.85);
    EXPECT_DOUBLE_EQ(landingBar(5, 4), 0.9);
    EXPECT_DOUBLE_EQ(landingBar(6, 4), 0.95);
    EXPECT_EQ(landingBar(-1, 4), 0);
    EXPECT_LT(landingBar(30, 4), 1.0);
}

TEST(LandingBudgets, Rule4BarWeightsFromTheEngine)
{
    const config::Rule4BarWeights w = rule4BarWeights(engine());
    EXPECT_EQ(w.convertWeight, 0.3);
    EXPECT_EQ(w.wholePassWeight, 1.6);
    EXPECT_EQ(w.saturationPasses, 3);
    EXPECT_EQ(w.landingPasses, 4);
    EXPECT_EQ(w.approachProbes, 0.5);
}

TEST(LandingBudgets, ExpectedBarNeverMovesBack)
{
    ExpectedBar bar;
    EXPECT_EQ(bar.at(0.2, 0, 10).first, 0.2);
    // The bar starts from the 0.2 it has shown: 0.2 + 0.8 * 5 / 10 = 0.6.
    EXPECT_DOUBLE_EQ(bar.at(0, 5, 10).first, 0.6);
    // The goal moves away: the bar re-bases where it stands and keeps its place.
    const double shown = bar.at(0, 5, 100).first;
    EXPECT_DOUBLE_EQ(shown, 0.6);
    double last = shown;
    // The values 4 and 3 step back and must leave the bar standing; 150 overshoots the goal and
    // must stay at 1.
    for (double v : {4.0, 20.0, 3.0, 60.0, 100.0, 150.0}) {
        const double now = bar.at(0, v, 100).first;
        EXPECT_GE(now, last);
        last = now;
    }
    EXPECT_EQ(last, 1.0);
    // Even a NaN goal may not pull the bar down.
    EXPECT_GE(bar.at(0, 0, NAN).first, 1.0);
}

TEST(CurveRulesTest, NonCurveModesGiveTheEmptyRecord)
{
    for (LoudnessMode m : {LoudnessMode::manual, LoudnessMode::maxDense}) {
        const CurveRules r = curveRules(engine(), m);
        EXPECT_EQ(r, CurveRules{});
        EXPECT_FALSE(r.valid);
        EXPECT_FALSE(r.curve3);
    }
}

TEST(CurveRulesTest, CompiledValues)
{
    // The curve modes are taken by number, so this range depends on the order of the enum.
    for (int m = 5; m <= 16; ++m)
        EXPECT_TRUE(curveRules(engine(), static_cast<LoudnessMode>(m)).valid) << m;
    const CurveRules nuke = curveRules(engine(), LoudnessMode::curveNuke);
    EXPECT_EQ(nuke.cutMaxDb, 2.0);
    EXPECT_EQ(nuke.lever, -2.37);
    EXPECT_EQ(nuke.priorU, 1.84);
    EXPECT_EQ(nuke.gainSlope, 0.114);
    EXPECT_EQ(nuke.limiterA, 1.3);
    EXPECT_EQ(nuke.limiterB, 2.0);
    EXPECT_EQ(nuke.renders, 3);
    EXPECT_EQ(nuke.passes, 6);
    EXPECT_FALSE(nuke.curve3);

    const CurveRules c4 = curveRules(engine(), LoudnessMode::curve4Nuke);
    // The curve3 and curve4 modes compared here share one record, which is why a curve4 mode also
    // reports curve3.
    EXPECT_EQ(c4, curveRules(engine(), LoudnessMode::curve3Clean));
    EXPECT_TRUE(c4.curve3);
    EXPECT_EQ(c4.limiterA, 1.0);
    EXPECT_EQ(c4.priorU, 0.0);
    EXPECT_EQ(c4.gainSlope, 0.5);
    EXPECT_EQ(c4.lever, -1.0);
    EXPECT_EQ(c4.needA, -0.6);
    EXPECT_EQ(c4.needB, 0.73);
    EXPECT_EQ(c4.renders, 5);
    EXPECT_EQ(c4.cutColumnMs, 0.5);
}

} // namespace
} // namespace korvane::session::detail
