/*
 * Drives the progress bar of a rule-4 job with an invented job state and checks that it never
 * falls, stays within 1 and ends nearly full when the work goes as expected. run changes the state
 * step by step and calls rule4Bar after each step, feeding the last bar back in as the floor of
 * the next. Landing, solver and memory live through the whole run, so a bar can depend on those
 * before it.
 */
#include "core/master/Rule4Progress.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using korvane::experiment::Rule4;
using korvane::session::config::Rule4BarWeights;
using korvane::session::detail::CurveLanding;
using korvane::session::detail::ExpectedBar;
using korvane::session::detail::MasterProgressState;
using korvane::session::detail::rule4Bar;
using korvane::session::detail::Rule4BarSolver;
using korvane::session::detail::rule4RulesFor;
using Decision = korvane::mastering::LandingDecision;

Rule4BarWeights weights()
{
    Rule4BarWeights w;
    w.convertWeight = 0.3;
    w.saturationPassWeight = 0.22;
    w.statisticsWeight = 0.05;
    w.wholePassWeight = 1.6;
    w.replayPassWeight = 1;
    w.tailWeight = 0.1;
    w.passRenderShare = 0.85;
    w.deliveryRenderWeight = 0.8;
    w.deliveryCheckWeight = 0.2;
    // These 3 passes and the 0.5 of approachProbes add up to the 3.5 cheap passes named in the
    // last test, beside 4 landing passes.
    w.saturationPasses = 3;
    w.landingPasses = 4;
    w.deliveryReserve = 0.05;
    w.impactReadShare = 0.95;
    w.approachProbes = 0.5;
    return w;
}

/** Walks a rule-4 job through its needle scan, `probes` saturation probes and `passes` landing
    passes, a tenth of each at a time; the bars shown in order. */
std::vector<double> run(bool ratesDiffer, int probes, int passes)
{
    auto landing = std::make_unique<CurveLanding>();
    Rule4 r;
    r.lambda = 0.8;
    r.ceilingLufs = -9;
    r.ceilingApproach = korvane::experiment::Rule4Approach::hybrid;
    r.ceilingApproachProbes = 5;
    landing->rule4.on = true;
    landing->rule4.rules = rule4RulesFor(r, 0);
    MasterProgressState s;
    s.masterFrames = 48000;
    s.deliveryFrames = 44100;
    s.ratesDiffer = ratesDiffer;
    ExpectedBar memory;
    Rule4BarSolver solver;
    std::vector<double> bars;
    double floor = 0;
    const auto show = [&] {
        floor = rule4Bar(s, *landing, weights(), solver, memory, floor);
        bars.push_back(floor);
    };
    s.phase = 21;
    show();
    s.phase = 24;
    for (int p = 0; p < probes; ++p) {
        s.rule4Begun = true;
        for (int k = 0; k <= 10; ++k) {
            // Runs from 0 to 48,000, the whole of masterFrames. The next probe starts at 0 again,
            // and the bar must not fall with it.
            s.rule4Taken = static_cast<std::uint64_t>(4800 * k);
            show();
        }
        // Cleared before the probe is counted, so no bar is shown with the same probe both under
        // way and finished.
        s.rule4Begun = false;
        landing->rule4.record.probes = p + 1;
        show();
    }
    s.phase = 0;
    landing->begun = 1;
    for (int p = 1; p <= passes; ++p) {
        solver.passes = p;
        s.solverState = Decision::runPass;
        for (int k = 0; k <= 10; ++k) {
            s.passPosition = k;
            s.passTotal = 10;
            show();
        }
    }
    // The passes move from the solver to the first try before the last bar is shown, so the
    // finished work stays on record when solver.passes goes to 0.
    landing->tries[0].passes = passes;
    solver.passes = 0;
    s.solverState = Decision::done;
    s.phase = 3;
    show();
    return bars;
}

TEST(Rule4Bar, RisesThroughProbesAndPassesAndNeverFalls)
{
    struct Case {
        bool ratesDiffer;
        int probes;
        int passes;
    };
    // The cases go from less work than the weights expect to far more: 12 probes and 30 passes
    // overrun 3 and 4, and the bar still may not exceed 1.
    for (const Case c : {Case{false, 3, 4}, Case{true, 3, 4}, Case{false, 1, 2}, Case{false, 9, 12},
                         Case{true, 12, 30}}) {
        const std::vector<double> bars = run(c.ratesDiffer, c.probes, c.passes);
        for (std::size_t i = 1; i < bars.size(); ++i)
            ASSERT_GE(bars[i], bars[i - 1]) << c.probes << " " << c.passes << " at " << i;
        EXPECT_GT(bars.back(), 0.5) << c.probes << " " << c.passes;
        EXPECT_LE(bars.back(), 1.0) << c.probes << " " << c.passes;
        // A run shows 2 + 12 * probes + 11 * passes bars. For 3 and 4 that is 82, so the middle
        // one, index 41, lies in the first landing pass.
        EXPECT_GT(bars[bars.size() / 2], bars[1]) << c.probes << " " << c.passes;
    }
}

TEST(Rule4Bar, TheExpectedWorkCarriesTheBarAsPlanned)
{
    // Exactly the expected work (3.5 cheap passes, 4 landing passes) nearly fills the bar: what
    // is left is the statistics' and the tail's share.
    const std::vector<double> bars = run(false, 3, 4);
    EXPECT_GT(bars.back(), 0.9);
    EXPECT_LT(bars.back(), 1.0);
}

} // namespace
