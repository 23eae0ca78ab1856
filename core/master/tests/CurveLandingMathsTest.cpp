/*
 * These tests pin the pure arithmetic of the curve landing, which needs no audio chain. The first
 * half covers how a loudness need is split between limiter, glue, saturation and needle cut, with
 * each helper checked against its inverse or against hand-worked values. The second half feeds
 * lists of finished tries to the decision, which either stops with a code or names the next lever
 * or saturation, and to the ranking of tries. Rules come from the engine's rule set for one
 * loudness mode, so changing those rules moves the expected numbers here.
 */
#include "core/master/CurveLandingMaths.h"
#include "core/master/tests/CurveTryFixture.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace korvane::session::detail {
namespace {

CurveRules rulesOf(LoudnessMode m) { return curveRules(rules().engine, m); }

TEST(CurveLandingMaths, PlannedLimiterForTheMaxBudgets)
{
    const CurveRules r = rulesOf(LoudnessMode::curveDense);
    struct Case {
        double need;
        double planned;
    };
    // The share falls as the need grows: 0.29 of 0.5 dB is 58 %, 1.96 of 7 dB only 28 %.
    for (const Case& c : {Case{0.5, 0.29}, Case{1.75, 0.82}, Case{3.0, 1.19}, Case{7.0, 1.96}})
        EXPECT_NEAR(curveLimiterDb(r, c.need), c.planned, 0.005) << c.need;
    EXPECT_NEAR(curveLimiterDb(r, 0.01), 0.0065, 0.0001);
    for (double need : {0.0, -1.0, double(NAN)})
        EXPECT_EQ(curveLimiterDb(r, need), 0.0) << need;
    // The sweep grows geometrically, so the smallest needs, where the limiter's share is largest,
    // are sampled as densely as the large ones.
    for (double need = 0.001; need < 40; need *= 1.37)
        EXPECT_LE(curveLimiterDb(r, need), need) << need;
}

TEST(CurveLandingMaths, GlueBlendAndItsInverses)
{
    EXPECT_EQ(curveGlueKnobDb(0.5, 0.0, 6.0), 0.0);
    // Without a cap the knob is the exact inverse of the blend: 0.5 dB at a mix of 0.3 needs about
    // 1.79 dB on the wet path. That is why a cap of 1 dB below returns the cap itself.
    const double uncapped = curveGlueKnobDb(0.5, 0.3, NAN);
    EXPECT_GT(uncapped, 0.5);
    EXPECT_NEAR(curveBlendDb(uncapped, 0.3), 0.5, 1e-9);
    EXPECT_EQ(curveGlueKnobDb(0.5, 0.3, 1.0), 1.0);
    // A mix of 0.3 blends to at most -20 log10(0.7) = 3.1 dB: more cannot be had.
    EXPECT_EQ(curveGlueKnobDb(10.0, 0.3, 6.0), 6.0);

    // The first argument is the fully wet reduction, the second the wanted one. Wanting more than
    // the wet path gives ends at a mix of 1, while 2 dB out of 6 needs about 0.412.
    EXPECT_EQ(curveMixFor(3, 3), 1.0);
    EXPECT_EQ(curveMixFor(6, 0), 0.0);
    EXPECT_EQ(curveMixFor(2, 3), 1.0);
    EXPECT_NEAR(curveBlendDb(6.0, curveMixFor(6.0, 2.0)), 2.0, 1e-9);
    EXPECT_EQ(curveBlendDb(6.0, 0.0), 0.0);
    EXPECT_EQ(curveBlendDb(NAN, 0.5), 0.0);
}

TEST(CurveLandingMaths, SaturationLever)
{
    CurveSaturation sat;
    sat.clipper.shape = code(SaturationType::asym);
    // Up to 1 the lever moves only the mix and the drive stays at 6 dB; above 1 the mix stays full
    // and the drive grows. A negative lever counts as 0 but keeps shape and drive.
    const mastering::ClipperParams off = curveSaturationAt(sat, -0.5);
    EXPECT_EQ(off.mix, 0.0f);
    EXPECT_NEAR(off.driveDb, 6.0f, 1e-5f);
    EXPECT_EQ(off.shape, SaturationType::asym);
    const mastering::ClipperParams half = curveSaturationAt(sat, 0.5);
    EXPECT_EQ(half.mix, 0.5f);
    EXPECT_NEAR(half.driveDb, 6.0f, 1e-5f);
    const mastering::ClipperParams twice = curveSaturationAt(sat, 2.0);
    EXPECT_EQ(twice.mix, 1.0f);
    EXPECT_NEAR(twice.driveDb, 12.0f, 1e-5f);
    EXPECT_EQ(curveKnobDb(sat, 2.0), 12.0);
    EXPECT_TRUE(std::isnan(curveKnobDb(sat, NAN)));
    EXPECT_TRUE(std::isnan(curveSaturationAt(sat, NAN).mix));

    // The drive scale makes the knob give back a planned drive of 3 dB.
    sat.driveScale = (std::pow(10.0, 3.0 / 20) - 1) / (std::pow(10.0, 6.0 / 20) - 1);
    // The scale is a ratio of linear gains less one, 0.4125 / 0.9953 = 0.4145, not a ratio of
    // decibels.
    EXPECT_NEAR(curveSaturationAt(sat, 1.0).driveDb, 3.0f, 1e-5f);
}

TEST(CurveLandingMaths, NeedleColumnsAndTheirHeight)
{
    EXPECT_EQ(needlesWidth(44100), 441);
    EXPECT_EQ(needlesWidth(48000), 480);
    EXPECT_EQ(needlesWidth(49), 1);
    EXPECT_EQ(needlesWidth(NAN), 1);
    EXPECT_EQ(needlesColumns(0, 480), 0);
    EXPECT_EQ(needlesColumns(481, 480), 2);
    EXPECT_EQ(needlesColumns(480, 480), 1);
    EXPECT_EQ(needlesColumns(480, 0), 0);

    // Two channels over 2,000 frames, scanned whole and in slices that start mid-column.
    const std::int64_t frames = 2000;
    std::vector<float> left(frames), right(frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        left[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
        right[i] = (i % 97 == 0) ? -0.9f : 0.05f;
    }
    left[5] = NAN;
    const float* channels[] = {left.data(), right.data()};
    const std::int64_t width = 30;
    // The filler of -1 lies below any magnitude, so it cannot raise a column's peak.
    std::vector<float> whole(needlesColumns(frames, width), -1.0f);
    std::vector<float> sliced(whole.size(), -1.0f);
    needlesScan(channels, 2, 0, frames, width, whole.data());
    // Slices of 77 frames do not line up with columns of 30: the second starts 17 frames into
    // column 2, so it has to merge with the peak already stored there.
    for (std::int64_t from = 0; from < frames; from += 77)
        needlesScan(channels, 2, from, std::min(from + 77, frames), width, sliced.data());
    EXPECT_EQ(whole, sliced);
    // The peak is the -0.9 at frame 0 of the right channel, so the sign is dropped and the
    // channels share a column. The NaN at frame 5 falls in this column too and must not spread.
    EXPECT_FLOAT_EQ(whole[0], 0.9f);
    EXPECT_FALSE(std::isnan(whole[0]));

    std::vector<float> one{0.5f};
    EXPECT_EQ(needlesDb(one.data(), 1), 0.0);
    std::vector<float> zeros(100, 0.0f);
    EXPECT_EQ(needlesDb(zeros.data(), 100), 0.0);
    EXPECT_EQ(needlesDb(nullptr, 0), 0.0);
    // 1,000 columns at 0.1 with two needles at 1.0: q99 (position 989) 0.1, q999 (998) 1.0.
    std::vector<float> needles(1000, 0.1f);
    // Two needles are needed: a single one would sort to position 999, leaving 0.1 at position 998
    // and a height of 0 dB.
    needles[17] = 1.0f;
    needles[600] = 1.0f;
    EXPECT_NEAR(needlesDb(needles.data(), 1000), 20.0, 1e-6);
}

TEST(CurveLandingMaths, NeedleCutLeavesTheSaturationItsShare)
{
    const CurveRules r = rulesOf(LoudnessMode::curveDense); // cutMaxDb 1
    EXPECT_EQ(curveCutDb(r, 5.0, 7.0, 1.0, 0.5), 1.0);
    EXPECT_EQ(curveCutDb(r, 0.3, 7.0, 1.0, 0.5), 0.3);
    // The cut gets what limiter and saturation share leave over: 1.75 - 0.82 - 0.5 = 0.43. A
    // negative rest, as in 1.0 - 0.8 - 0.5, gives 0, and an infinite needle height gives 0 rather
    // than the maximum.
    EXPECT_NEAR(curveCutDb(r, 5.0, 1.75, 0.82, 0.5), 0.43, 1e-12);
    EXPECT_EQ(curveCutDb(r, 5.0, 1.0, 0.8, 0.5), 0.0);
    EXPECT_EQ(curveCutDb(r, 5.0, NAN, 0.8, 0.5), 0.0);
    EXPECT_EQ(curveCutDb(r, INFINITY, 7.0, 1.0, 0.5), 0.0);
    EXPECT_EQ(curveCutDb(r, -1.0, 7.0, 1.0, 0.5), 0.0);
}

TEST(CurveLandingMaths, DecisionAfterOneTryAsksForMoreSaturation)
{
    const CurveRules r = rulesOf(LoudnessMode::curveClean); // lever -0.59
    const double plan = 1.0;
    const CurveTry tries[] = {landedTry(0.5, plan + 0.5, 3.0)};
    const CurveDecision d = curveDecide(r, plan, 0.5, tries, 1, 2.0);
    EXPECT_TRUE(d.goOn);
    EXPECT_EQ(d.stop, 0);
    EXPECT_EQ(d.best, 0);
    // A wanted saturation is given instead of a lever, and NaN marks that the lever still has to
    // be found.
    EXPECT_TRUE(std::isnan(d.nextU));
    EXPECT_NEAR(d.nextSaturationDb, 3.0 + 0.5 / 0.59, 1e-12);
    EXPECT_NEAR(d.nextSaturationDb, 3.85, 0.005);
}

TEST(CurveLandingMaths, DecisionStops)
{
    const CurveRules r = rulesOf(LoudnessMode::curveClean); // renders 3, tolerance 0.2
    const double plan = 1.0;
    struct Case {
        const char* name;
        std::vector<CurveTry> tries;
        double budget;
        std::uint8_t stop;
        bool goOn;
        std::int32_t best;
    };
    CurveTry notUnder = landedTry(0.5, plan, 3);
    notUnder.underCeiling = false;
    CurveTry unmet = landedTry(0.5, plan + 1, 3);
    unmet.met = false;
    CurveTry cutMissed = landedTry(2.0, plan + 1, 3);
    cutMissed.cutHeld = false;
    // Numbers after the tries are budget, stop code, whether to go on, and best index. With stops
    // 4, 5 and 6 the best is -1 although solved tries exist, so a caller must not index with it
    // unchecked.
    const std::vector<Case> cases{
        {"none", {}, 1, 1, false, -1},
        {"over the ceiling", {notUnder}, 1, 1, false, -1},
        {"landed", {landedTry(0.5, plan + 0.1, 3)}, 1, 0, false, 0},
        {"no budget", {landedTry(0.5, plan + 1, 3)}, 0, 6, false, -1},
        {"unmet goes on", {unmet}, 1, 0, true, -1},
        {"unmet out of renders", {unmet, unmet, unmet}, 1, 1, false, -1},
        {"at the ceiling", {landedTry(2.0, plan + 1, 3)}, 1, 2, false, 0},
        {"at the ceiling, cut missed", {cutMissed}, 1, 0, true, 0},
        {"under plan at 0", {landedTry(0.0, plan - 1, 0)}, 1, 3, false, 0},
        {"third try misses its plan",
         {landedTry(0.5, plan + 1, 1), landedTry(0.8, plan + 0.6, 3), landedTry(1.0, plan + 0.3, 5)},
         1, 5, false, -1},
        {"too weak a lever", {landedTry(0.5, plan + 1, 1), landedTry(0.8, plan + 0.99, 3)}, 1, 4, false, -1},
    };
    for (const Case& c : cases) {
        const CurveDecision d = curveDecide(r, plan, c.budget, c.tries.data(),
                                            static_cast<std::int32_t>(c.tries.size()), 2.0);
        EXPECT_EQ(d.stop, c.stop) << c.name;
        EXPECT_EQ(d.goOn, c.goOn) << c.name;
        EXPECT_EQ(d.best, c.best) << c.name;
        // Both rows that go on repeat the last lever, since the try missed its target or its cut
        // and gives no new saturation to aim at.
        if (c.goOn)
            EXPECT_EQ(d.nextU, c.tries.back().u) << c.name;
    }
}

TEST(CurveLandingMaths, SecantAndBracketBetweenTries)
{
    const CurveRules r = rulesOf(LoudnessMode::curveClean);
    const double plan = 1.0;
    // Two tries over plan: the secant through them.
    {
        // The measured slope replaces the rule's lever; with -0.59 the answer would be about 2.85
        // instead of 3.
        const CurveTry tries[] = {landedTry(0.3, plan + 1.0, 1.0), landedTry(0.6, plan + 0.5, 2.0)};
        const CurveDecision d = curveDecide(r, plan, 1, tries, 2, 2.0);
        EXPECT_TRUE(d.goOn);
        EXPECT_NEAR(d.nextSaturationDb, 3.0, 1e-12); // slope -0.5: 0.5 more to go
    }
    // Over plan, then under it: the regula falsi between them.
    {
        const CurveTry tries[] = {landedTry(0.3, plan + 1.0, 1.0), landedTry(0.9, plan - 0.5, 4.0)};
        const CurveDecision d = curveDecide(r, plan, 1, tries, 2, 2.0);
        // The deviation runs from +1 at 1 dB to -0.5 at 4 dB, so it crosses zero two thirds of the
        // way along, at 3 dB.
        EXPECT_NEAR(d.nextSaturationDb, 4.0 - (-0.5) * 3.0 / (-0.5 - 1.0), 1e-12);
        EXPECT_NEAR(d.nextSaturationDb, 3.0, 1e-12);
    }
    // A result below 0 is 0.
    {
        // Here 0.5 - 2 / 0.59 is about -2.9 dB, which no saturation can deliver.
        const CurveTry tries[] = {landedTry(0.3, plan - 2.0, 0.5)};
        const CurveDecision d = curveDecide(r, plan, 1, tries, 1, 2.0);
        EXPECT_EQ(d.nextSaturationDb, 0.0);
    }
}

TEST(CurveLandingMaths, BestTry)
{
    const CurveRules r = rulesOf(LoudnessMode::curveClean);
    const double plan = 1.0;
    CurveTry missed = landedTry(1.0, plan, 3);
    missed.cutHeld = false;
    CurveTry unmet = landedTry(1.0, plan, 3);
    unmet.met = false;
    struct Case {
        const char* name;
        std::vector<CurveTry> tries;
        std::int32_t best;
    };
    // The order of the criteria matters: a held cut wins even 3 dB off plan, then tolerance
    // counts, and outside it 0.9 dB under the plan beats 0.5 dB over. An unmet try never takes
    // part here, unlike in curve3Best.
    const std::vector<Case> cases{
        {"none take part", {unmet}, -1},
        {"held cut wins", {missed, landedTry(1, plan + 3, 3)}, 1},
        {"within tolerance wins", {landedTry(1, plan + 0.5, 3), landedTry(1, plan + 0.1, 3)}, 1},
        {"below the plan wins when both are outside", {landedTry(1, plan - 0.9, 3), landedTry(1, plan + 0.5, 3)}, 0},
        {"tie goes to the later", {landedTry(1, plan + 0.1, 3), landedTry(1, plan - 0.1, 3)}, 1},
        {"finite beats NaN", {landedTry(1, NAN, 3), landedTry(1, plan + 5, 3)}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(curveBest(r, plan, c.tries.data(), static_cast<std::int32_t>(c.tries.size())), c.best) << c.name;
}

} // namespace
} // namespace korvane::session::detail
