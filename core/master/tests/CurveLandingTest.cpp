#include "core/master/CurveLanding.h"
#include "core/master/tests/CurveTryFixture.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace korvane::session::detail {
namespace {

using mastering::MasteringChain;
using mastering::MasteringChainConfig;
using mastering::MasteringChainParams;

/** A chain of only the clipper, whose clipper ran over loud noise at the knob's drive. */
struct ClipperChain {
    MasteringChain chain;

    explicit ClipperChain(bool limiter = false)
    {
        MasteringChainConfig t;
        t.eq = t.compressor = t.dither = false;
        t.limiter = limiter;
        t.clipper = true;
        EXPECT_TRUE(MasteringChain::prepare(chain, 2, t, 48000));
        MasteringChainParams p;
        p.clipper.driveDb = 6.0f;
        p.clipper.mix = 1.0f;
        MasteringChain::setParams(chain, p);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> n(-0.9f, 0.9f);
        std::vector<float> left(256 * 40), right(256 * 40);
        for (std::size_t k = 0; k < left.size(); ++k) {
            left[k] = n(random);
            right[k] = n(random);
        }
        std::array<float*, 2> ch{left.data(), right.data()};
        mastering::ChainProbe probe;
        EXPECT_TRUE(MasteringChain::process(chain, ch.data(), 2, static_cast<std::int32_t>(left.size()), probe));
    }
};

CurveLanding curveLanding(LoudnessMode mode = LoudnessMode::curveDense)
{
    CurveLanding l;
    l.rules = curveRules(rules().engine, mode);
    l.mode = mode;
    l.budgetDb = 1.75;
    l.limiterDb = curveLimiterDb(l.rules, 1.75);
    l.glueWantDb = 0.175;
    l.glueMix = 0.4;
    l.glueUsed = true;
    l.saturationUsed = true;
    l.uMax = 2.0;
    l.settings.cutLoudShare = 0.05;
    l.settings.curveB = 0.8;
    l.settings.targetOverReferenceDb = 5.0;
    return l;
}

/** Starts the next try and counts it begun, as the job does. */
bool startTry(CurveLanding& l, double lever, const MasteringChain& chain, MasteringChainParams& p, LandingSettings& s)
{
    if (!curveTryStart(l, lever, chain, p, s))
        return false;
    ++l.begun;
    return true;
}

TEST(CurveLanding, LeverForAWantedClipperChange)
{
    ClipperChain c;
    const CurveLanding l = curveLanding();
    ASSERT_EQ(l.uMax, 2.0);
    double reduction = 0, level = 0, top = 0;
    ASSERT_TRUE(MasteringChain::clipperChangeDb(c.chain, curveSaturationAt(l.saturation, l.uMax), 0.05, reduction,
                                                level, top));
    EXPECT_EQ(curveUFor(l, c.chain, reduction + 1.0), l.uMax);
    EXPECT_EQ(curveUFor(l, c.chain, reduction), l.uMax);
    EXPECT_EQ(curveUFor(l, c.chain, 0.0), 0.0);
    EXPECT_EQ(curveUFor(l, c.chain, -2.0), 0.0);
    EXPECT_TRUE(std::isnan(curveUFor(l, c.chain, NAN)));

    // Inside the range the lever found gives back the wanted change.
    const double wanted = reduction / 2;
    const double u = curveUFor(l, c.chain, wanted);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, l.uMax);
    ASSERT_TRUE(MasteringChain::clipperChangeDb(c.chain, curveSaturationAt(l.saturation, u), 0.05, reduction, level,
                                                top));
    EXPECT_NEAR(reduction, wanted, 0.01);

    CurveLanding off = curveLanding();
    off.saturationUsed = false;
    EXPECT_TRUE(std::isnan(curveUFor(off, c.chain, 1.0)));
    // A chain whose clipper has seen nothing cannot be measured.
    MasteringChain fresh;
    EXPECT_TRUE(std::isnan(curveUFor(l, fresh, 1.0)));
}

TEST(CurveLanding, TriesTakeTheirLeverGlueAndNeedleReference)
{
    ClipperChain c;
    CurveLanding l = curveLanding();
    l.cutDb = 0.6;
    l.planPeakDb = -3.0;
    MasteringChainParams p;
    LandingSettings s;

    ASSERT_TRUE(startTry(l, -0.5, c.chain, p, s));
    EXPECT_EQ(l.tries[0].u, 0.0);
    EXPECT_EQ(p.clipper.mix, 0.0f);
    EXPECT_EQ(l.tries[0].glueMix, 0.4);
    EXPECT_EQ(p.compressorMix, 0.4);
    EXPECT_EQ(p.startPeakClipCutDb, 0.6);
    EXPECT_EQ(p.startPeakClipPeakDb, -3.0);
    EXPECT_FALSE(p.startPeakClipDelayOnly);
    EXPECT_EQ(l.tries[0].cutPeakDb, -3.0);
    EXPECT_EQ(s.targetOverReferenceDb, 5.0); // nothing landed yet
    EXPECT_TRUE(std::isnan(l.tries[0].limiterDb));

    // The first try measured 0.5 dB of glue: the second blends it to the wanted 0.175 dB.
    l.tries[0].glueDb = 0.5;
    l.tries[0].peakDb = -2.5;
    l.tries[0].underCeiling = true;
    l.tries[0].gainDb = 7.25;
    l.tries[0].slope = 0.6;
    l.scanPeakDb = -2.8;
    ASSERT_TRUE(startTry(l, 3.0, c.chain, p, s));
    EXPECT_EQ(l.tries[1].u, 2.0);
    EXPECT_EQ(p.clipper.mix, 1.0f);
    EXPECT_NEAR(p.clipper.driveDb, 12.0f, 1e-5f);
    const double second = curveMixFor(0.5, 0.175);
    EXPECT_EQ(l.tries[1].glueMix, second);
    EXPECT_NEAR(curveBlendDb(0.5, second), 0.175, 1e-9);
    EXPECT_EQ(p.startPeakClipPeakDb, -2.5); // the newest measured peak wins
    EXPECT_EQ(s.targetOverReferenceDb, 7.25);
    EXPECT_EQ(s.curveB, 0.6);
    EXPECT_EQ(l.tryParams[1].compressorMix, second);

    // Later tries keep the second's mix whatever the glue measured.
    l.tries[1].glueDb = 3.0;
    ASSERT_TRUE(startTry(l, 1.0, c.chain, p, s));
    EXPECT_EQ(l.tries[2].glueMix, second);
    EXPECT_EQ(s.targetOverReferenceDb, 7.25); // the second has not landed
    ASSERT_TRUE(startTry(l, 1.0, c.chain, p, s));
    ASSERT_TRUE(startTry(l, 1.0, c.chain, p, s));
    EXPECT_EQ(l.tries[4].glueMix, second);

    // A sixth try is refused and changes nothing.
    const MasteringChainParams before = p;
    EXPECT_FALSE(curveTryStart(l, 1.0, c.chain, p, s));
    EXPECT_EQ(p.compressorMix, before.compressorMix);
    EXPECT_EQ(l.begun, 5);
}

TEST(CurveLanding, NeedleReferenceWithoutMeasuredPeaks)
{
    ClipperChain c;
    CurveLanding l = curveLanding();
    l.cutDb = 0.5;
    l.planPeakDb = -3.0;
    l.scanPeakDb = -2.8;
    MasteringChainParams p;
    LandingSettings s;
    ASSERT_TRUE(startTry(l, 0.5, c.chain, p, s));
    EXPECT_EQ(p.startPeakClipPeakDb, -2.8);
    // Without a planned cut the front clipper keeps the base parameters.
    l.cutDb = 0;
    l.base.startPeakClipDelayOnly = true;
    ASSERT_TRUE(startTry(l, 0.5, c.chain, p, s));
    EXPECT_TRUE(std::isnan(p.startPeakClipCutDb));
    EXPECT_TRUE(p.startPeakClipDelayOnly);
}

TEST(CurveLanding, Curve3TryNeedsItsNeedleWork)
{
    ClipperChain c(true);
    CurveLanding l = curveLanding(LoudnessMode::curve3Dense);
    MasteringChainParams p;
    LandingSettings s;
    EXPECT_FALSE(curveTryStart(l, 0.5, c.chain, p, s));
    l.columns.reset(new float[64]);
    l.columnCapacity = 64;
    const std::uint64_t need = static_cast<std::uint64_t>(c.chain.internalBlock) * c.chain.limiterOversampling;
    l.scratch.reset(new float[need]);
    l.scratchCapacity = need - 1;
    EXPECT_FALSE(curveTryStart(l, 0.5, c.chain, p, s));
    l.scratchCapacity = need;
    EXPECT_TRUE(curveTryStart(l, 0.5, c.chain, p, s));
    // The glue range is the wet path the mix needs for the wanted reduction.
    EXPECT_NEAR(curveBlendDb(p.compressor.rangeDb, 0.4), l.glueWantDb, 1e-9);
}

TEST(CurveLanding, Curve3SteeringSetsThePeakClipOnce)
{
    CurveLanding l = curveLanding(LoudnessMode::curve3Dense);
    const std::uint64_t n = 40000;
    l.columns.reset(new float[n]);
    l.columnCapacity = n;
    l.columnSeconds = 24.0 / 48000.0;
    ASSERT_TRUE(l.work.reserve(n));
    for (std::uint64_t i = 0; i < n; ++i)
        l.columns[i] = 0.1f;
    l.columns[777] = static_cast<float>(0.1 * std::pow(10.0, 0.5)); // 10 dB over the rest
    l.probe.columnData = l.columns.get();
    l.probe.columnCount = n;
    l.probe.currentColumn = n - 1;
    l.probe.framesInColumn = 3;

    MasteringChainParams p;
    p.preLimiterGainDb = 4.0;
    EXPECT_TRUE(curve3Steer(&l, p));
    EXPECT_TRUE(p.limiter.peakClip);
    EXPECT_NEAR(p.peakClipCutDb, 10.0, 1e-5);
    EXPECT_NEAR(p.peakClipPeakDb, -10.0 - 4.0, 1e-5);
    EXPECT_EQ(l.steers, 1);
    EXPECT_EQ(l.steerGainDb, 4.0);
    // The same threshold again changes nothing.
    EXPECT_FALSE(curve3Steer(&l, p));
    EXPECT_EQ(l.steers, 1);
    // A pass with another gain moves the threshold before the gain.
    p.preLimiterGainDb = 5.0;
    EXPECT_TRUE(curve3Steer(&l, p));
    EXPECT_NEAR(p.peakClipPeakDb, -15.0, 1e-5);
    EXPECT_EQ(l.steers, 2);
    // No columns filled yet: nothing to steer by.
    l.probe.currentColumn = 0;
    l.probe.framesInColumn = 0;
    EXPECT_FALSE(curve3Steer(&l, p));
}

TEST(CurveLanding, SummaryCountsPassesOfAllTriesAndTheFallback)
{
    CurveLanding l = curveLanding();
    l.begun = 3;
    l.tries[0].passes = 4;
    l.tries[0].replayed = 1;
    l.tries[1].passes = 3;
    l.tries[1].replayed = 0;
    l.tries[2].passes = 5;
    l.tries[2].replayed = 2;
    l.chosen = 1;
    l.tries[1].u = 1.5;
    l.tries[1].limiterDb = l.limiterDb + 0.1;
    l.tries[1].cutHeld = true;
    l.tries[1].glueBlendDb = 0.2;
    l.tries[1].saturationDb = 2.0;
    l.stop = 0;
    MasterCurve s = curveSummary(l);
    EXPECT_EQ(s.wholeRenders, 3u + 3u + 3u);
    EXPECT_EQ(s.replayedRenders, 3u);
    EXPECT_EQ(s.limiterBudgetDb, 1.75);
    EXPECT_TRUE(s.limiterOutcomeKnown);
    EXPECT_EQ(s.limiterOutcome, 0);
    EXPECT_EQ(*s.limiter.planned, l.limiterDb);
    EXPECT_EQ(*s.limiter.taken, l.limiterDb + 0.1);
    EXPECT_EQ(*s.glue.taken, 0.2);
    EXPECT_EQ(s.glue.stop, 0);
    EXPECT_NEAR(*s.knobDriveDb, 9.0, 1e-12);
    EXPECT_EQ(*s.cut.taken, 0.0);

    // Off its plan: the outcome is the landing's stop, at least 1.
    l.tries[1].limiterDb = l.limiterDb + 0.5;
    l.stop = 2;
    EXPECT_EQ(curveSummary(l).limiterOutcome, 2);
    l.stop = 0;
    EXPECT_EQ(curveSummary(l).limiterOutcome, 1);

    l.fellBack = true;
    l.fallbackPasses = 4;
    l.fallbackReplayed = 1;
    s = curveSummary(l);
    EXPECT_EQ(s.wholeRenders, 9u + 3u);
    EXPECT_EQ(s.replayedRenders, 3u + 1u);
    EXPECT_EQ(s.steeringStop, 7);
    EXPECT_FALSE(s.limiter.taken.has_value());
}

TEST(CurveLanding, LandedCopyKeepsAndRestoresAFinishedLanding)
{
    mastering::LoudnessSolver solver;
    std::vector<float> left(100, 0.25f), right(100, -0.5f);
    std::array<float*, 2> out{left.data(), right.data()};
    solver.output = out.data();
    solver.channels = 2;
    solver.outputFrames = 100;
    LandedCopy copy;
    EXPECT_FALSE(copy.valid);
    EXPECT_FALSE(copy.solution.landed);
    EXPECT_FALSE(saveLanded(solver, copy)); // not finished
    solver.state = mastering::LandingDecision::done;
    solver.solution.landed = true;
    solver.solution.landedLufs = -9.0;
    solver.params.inputGainDb = 2.0;
    solver.verifyLufs = -9.01;
    solver.winner = 3;
    solver.passCount = 4;
    ASSERT_TRUE(saveLanded(solver, copy));
    EXPECT_TRUE(copy.valid);

    std::fill(left.begin(), left.end(), 0.0f);
    solver.solution = {};
    solver.params = {};
    solver.winner = 1;
    solver.verifyLufs = 0;
    solver.passCount = 6;
    ASSERT_TRUE(restoreLanded(solver, copy));
    EXPECT_EQ(solver.passCount, 4);
    EXPECT_EQ(left[50], 0.25f);
    EXPECT_EQ(right[99], -0.5f);
    EXPECT_TRUE(solver.solution.landed);
    EXPECT_EQ(solver.solution.landedLufs, -9.0);
    EXPECT_EQ(solver.params.inputGainDb, 2.0);
    EXPECT_EQ(solver.verifyLufs, -9.01);
    EXPECT_EQ(solver.winner, 3);

    // A later landing that stopped without a winner takes the kept one back and is finished.
    std::fill(left.begin(), left.end(), 0.0f);
    solver.solution = {};
    solver.state = mastering::LandingDecision::stopped;
    ASSERT_TRUE(restoreLanded(solver, copy));
    EXPECT_EQ(solver.state, mastering::LandingDecision::done);
    EXPECT_EQ(left[50], 0.25f);
    EXPECT_TRUE(solver.solution.landed);
    // One still running does not.
    solver.state = mastering::LandingDecision::runPass;
    EXPECT_FALSE(restoreLanded(solver, copy));
    solver.state = mastering::LandingDecision::done;

    // A copy of another length does not go back.
    solver.outputFrames = 50;
    EXPECT_FALSE(restoreLanded(solver, copy));
    EXPECT_FALSE(restoreLanded(solver, LandedCopy{}));
}

} // namespace
} // namespace korvane::session::detail

namespace korvane::session::detail {
namespace {

TEST(CurveLanding, NextStepAfterATry)
{
    ClipperChain c;
    CurveLanding l = curveLanding(LoudnessMode::curveClean);
    const double plan = l.limiterDb;

    // Under plan at lever 0 the decision itself stops with 3.
    l.begun = 1;
    l.tries[0] = landedTry(0.0, plan - 1.0, 0.0);
    CurveStep step = curveNextStep(l, c.chain, false);
    EXPECT_FALSE(step.another);
    EXPECT_EQ(step.stop, 3);

    // A try that did not meet its target goes on at the same lever, which repeats within 0.001
    // but stops only after a landed, solved try that held its cut.
    l.tries[0] = landedTry(0.7, plan + 1.0, 1.0);
    l.tries[0].met = false;
    step = curveNextStep(l, c.chain, false);
    EXPECT_TRUE(step.another);
    EXPECT_EQ(step.u, 0.7);

    // Over plan: more saturation, found on the chain as a lever.
    l.tries[0] = landedTry(0.7, plan + 0.5, 1.0);
    step = curveNextStep(l, c.chain, false);
    EXPECT_TRUE(step.another);
    EXPECT_GT(step.u, 0.0);
    EXPECT_LE(step.u, l.uMax);
    // With a fixed lever the decision's code stands.
    step = curveNextStep(l, c.chain, true);
    EXPECT_FALSE(step.another);
    EXPECT_EQ(step.stop, 0);

    // The lever found repeats the try's: stop with 2 at uMax.
    l.tries[0] = landedTry(l.uMax, plan + 0.5, 1.0);
    l.tries[0].cutHeld = false; // the decision goes on at the same lever
    step = curveNextStep(l, c.chain, false);
    EXPECT_TRUE(step.another);
    l.tries[0].cutHeld = true;
    step = curveNextStep(l, c.chain, false);
    EXPECT_FALSE(step.another);
    EXPECT_EQ(step.stop, 2);

    // A wanted saturation no lever can be found for stops with 4.
    MasteringChain fresh;
    l.tries[0] = landedTry(0.7, plan + 0.5, 1.0);
    step = curveNextStep(l, fresh, false);
    EXPECT_FALSE(step.another);
    EXPECT_EQ(step.stop, 4);
}

} // namespace
} // namespace korvane::session::detail
