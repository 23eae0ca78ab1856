/*
 * Checks the progress bar of a curve landing: it must rise through front work, passes, new tries
 * and a fallback without jumping back. Each test hands curveBar a made-up progress state and
 * landing record, together with one CurveBarMemory that lives through the whole test. That memory
 * carries the bar from call to call, so the order of the calls within a test matters.
 */
#include "core/master/CurveProgress.h"
#include "core/planner/Rules.h"

#include <gtest/gtest.h>

namespace korvane::session::detail {
namespace {

using Decision = mastering::LandingDecision;

// Position and total are where the current pass stands in its render; both lengths are fixed at
// 480000 frames so that only the arguments vary.
MasterProgressState landingState(Decision::State solverState, double position, double total)
{
    MasterProgressState s;
    s.phase = 0;
    s.solverState = solverState;
    s.masterFrames = 480000;
    s.deliveryFrames = 480000;
    s.passPosition = position;
    s.passTotal = total;
    return s;
}

TEST(CurveProgress, BarRisesThroughTriesAndStaysBelowOne)
{
    CurveLanding l;
    l.rules = curveRules(rules().engine, LoudnessMode::curveDense);
    l.begun = 1;
    CurveBarMemory memory;
    double last = 0;
    // Twenty passes of one try, each walked through its render: more than expected.
    for (std::int32_t pass = 1; pass <= 20; ++pass)
        for (double at : {0.0, 0.5, 1.0}) {
            const CurveBarValue v = curveBar(landingState(Decision::runPass, at * 1000, 1000), l, pass, 4, memory, 0.0, 0.15);
            EXPECT_GE(v.bar, last) << pass << " " << at;
            EXPECT_LT(v.bar, 1.0);
            // Twenty passes go far beyond the rules' 6, so the expected count has to grow along
            // with the passes done.
            EXPECT_GE(v.expected, v.done);
            last = v.bar;
        }
    EXPECT_GT(last, 0.95);
}

TEST(CurveProgress, ANewTryRestartsTheEasingFromTheBarShown)
{
    CurveLanding l;
    l.rules = curveRules(rules().engine, LoudnessMode::curveDense);
    l.begun = 1;
    CurveBarMemory memory;
    const CurveBarValue first = curveBar(landingState(Decision::runPass, 500, 1000), l, 3, 4, memory, 0.1, 0.15);
    EXPECT_GE(first.bar, 0.1);
    EXPECT_EQ(first.expected, 6); // the rules' passes before any try landed
    // The first try landed with 3 passes and a second began: 3 + 3 more expected.
    l.tries[0].passes = 3;
    l.begun = 2;
    const CurveBarValue second = curveBar(landingState(Decision::scanInput, 0, 0), l, 0, 4, memory, 0.0, 0.15);
    // The new try stands at pass 0, so the 3 done are all from the first try.
    EXPECT_EQ(second.done, 3);
    EXPECT_EQ(second.expected, 6);
    // The small tolerance allows for rounding when the easing starts again from the bar shown.
    EXPECT_GE(second.bar, first.bar - 1e-12);
    const CurveBarValue later = curveBar(landingState(Decision::runPass, 900, 1000), l, 2, 4, memory, 0.0, 0.15);
    EXPECT_GT(later.bar, second.bar);
    EXPECT_LT(later.bar, 1.0);
}

TEST(CurveProgress, FrontWorkAndFallback)
{
    CurveLanding l;
    l.rules = curveRules(rules().engine, LoudnessMode::curveDense);
    CurveBarMemory memory;
    MasterProgressState s = landingState(Decision::idle, 0, 0);
    s.phase = 21;
    s.chainLatency = 1000;
    l.needleFrames = 240000;
    const CurveBarValue scan = curveBar(s, l, 0, 4, memory, 0.0, 0.15);
    // Both counts are frames over 1024, rounded up: 480000 gives 468.75, so 469, and 481000 gives
    // 469.7, so 470.
    EXPECT_EQ(scan.extraSteps, 469u + 470u); // the delivery, and the front pass over master + latency
    EXPECT_GT(scan.bar, 0.0);
    s.phase = 22;
    l.cutDb = 0.5;
    l.frontFrames = 240500;
    const CurveBarValue front = curveBar(s, l, 0, 4, memory, 0.0, 0.15);
    EXPECT_GT(front.bar, scan.bar);

    // After a fallback the twin's passes come on top of the tries'.
    l.begun = 2;
    l.tries[0].passes = 3;
    l.tries[1].passes = 2;
    l.fellBack = true;
    const CurveBarValue fallback = curveBar(landingState(Decision::runPass, 10, 100), l, 1, 4, memory, 0.0, 0.15);
    // Both tries count in full once the landing fell back: 3 + 2 + 1 = 6 done, and 3 + 2 + 4 = 9
    // expected, the 4 being the argument.
    EXPECT_EQ(fallback.done, 6);
    EXPECT_EQ(fallback.expected, 9);
    EXPECT_GE(fallback.bar, front.bar);
}

} // namespace
} // namespace korvane::session::detail
