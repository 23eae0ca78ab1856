/*
 * Checks how ProgressMeter turns the phases of a mastering job into one bar, and how JobLog orders
 * its lines. Recorder collects the reports the meter sends, HandClock replaces real time where the
 * pace of reports matters, and phaseOf and landingPhase build the phases fed in. The tests look at
 * two views: record(), which follows the calls even when no report goes out, and Recorder::told,
 * which holds what reached the observer. The order of calls counts: whether the meter first hears
 * of a partial measurement, a finished one or the render decides how shares() divides the bar, so
 * shares read before that call may not hold after it.
 */
#include "jobs/JobLog.h"
#include "jobs/ProgressMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace orvello::vantrel {
namespace {

using korvane::session::Phase;
using korvane::session::PhaseKind;
using Work = ProgressMeter::Work;

struct Recorder final : MasterObserver
{
    // Keeps a copy of each report in order of arrival, so a test can check that the bars told
    // never fall as well as look at the latest one. The tests declare the recorder before the
    // meter that reports to it, so it is destroyed after the meter.
    void progress(const MasterProgress& p) override { told.push_back(p); }
    std::vector<MasterProgress> told;
};

/** A clock the test moves by hand. */
struct HandClock
{
    // Starts an hour past the clock's epoch, so that a zero time point lies well in the past.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    ProgressMeter::Clock clock()
    {
        // The function reads now through this, so a later advance() is seen by a meter that
        // already holds the function. The HandClock must therefore outlive the meter and must not
        // be moved or copied in its place.
        return [this] { return now; };
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

// Fields not set here, passes and bar among them, keep the defaults of Phase; landingPhase fills
// in those two.
Phase phaseOf(PhaseKind kind, double fraction, std::uint32_t pass = 0)
{
    Phase p;
    p.kind = kind;
    p.fraction = fraction;
    p.pass = pass;
    return p;
}

/** A landing pass's phase: the core's fraction, the pass and the passes it expects, and how far
    the pass's walk has gone. */
Phase landingPhase(double fraction, std::uint32_t pass, std::uint32_t passes, double walk)
{
    Phase p = phaseOf(PhaseKind::land, fraction, pass);
    p.passes = passes;
    // Phase::bar is the walk through one pass, from 0 to 1. MasterProgress::bar, which the tests
    // read from record(), is the whole job's.
    p.bar = walk;
    return p;
}

TEST(ProgressMeter, APlainTargetsBarRisesFromTheSourceThroughTheRenderAndIsOneOnlyAtHandOver)
{
    Recorder seen;
    HandClock time;
    ProgressMeter meter(seen, 4, false, ProgressMeter::After::nothing, time.clock());
    EXPECT_EQ(meter.record().passes, 4);
    EXPECT_EQ(meter.record().stage, Stage::measuringSource);
    EXPECT_EQ(meter.record().handOverBar, 1.0);
    const auto w = meter.shares();
    EXPECT_EQ(w[3], 0.0) << "nothing follows the hand-over";
    EXPECT_NEAR(w[0] + w[1] + w[2], 1.0, 1e-15);

    constexpr double shared = ProgressMeter::sharedMeasurement;
    // A first fraction below 1 shows the meter that this job lived through the measurement, so the
    // shares copied into w stay valid. A first call with 1.0 would deal them anew and the
    // expectations below would no longer fit.
    meter.measuring(0.5);
    EXPECT_EQ(meter.record().bar, 0.5 * shared * w[0]) << "the shared source measurement has its part";
    meter.measuring(1.0);
    EXPECT_EQ(meter.record().bar, shared * w[0]);
    // The session's own work fills what the shared part leaves of w[0]. If sharedMeasurement were
    // 0.8, a fraction of 0.5 would stand at 0.8 + 0.5 * 0.2 = 0.9 of w[0]. The hand clock has not
    // moved since the start, yet record() shows the new bar: the pause between reports does not
    // hold it back.
    meter.phase(Work::sourceWork, phaseOf(PhaseKind::analyse, 0.5));
    EXPECT_NEAR(meter.record().bar, (shared + 0.5 * (1.0 - shared)) * w[0], 1e-15)
        << "the session's own source work after it moves the bar";
    meter.phase(Work::sourceWork, phaseOf(PhaseKind::scan, 1.0));
    EXPECT_EQ(meter.record().bar, w[0]);

    time.advance(50);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.5, 2));
    EXPECT_EQ(meter.record().bar, w[0] + w[1] * ProgressMeter::renderBar(0.5, false));
    EXPECT_EQ(meter.record().stage, Stage::pass);
    EXPECT_EQ(meter.record().pass, 2);
    // A lower fraction from an earlier pass, 0.2 in pass 1 after 0.5 in pass 2. Bar and pass both
    // keep the higher value, so a phase that comes out of order cannot pull them back.
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.2, 1));
    EXPECT_EQ(meter.record().bar, w[0] + w[1] * ProgressMeter::renderBar(0.5, false)) << "the bar never falls";
    EXPECT_EQ(meter.record().pass, 2) << "nor the pass";

    meter.rendered();
    EXPECT_EQ(meter.record().bar, w[0] + w[1]);
    meter.phase(Work::impactWork, phaseOf(PhaseKind::lateCrest, 0.5));
    EXPECT_EQ(meter.record().bar, w[0] + w[1] + 0.5 * w[2]);
    // The report that brings the bar to 1 still carries handedOver as false; the flag shows in
    // record() once the call has returned.
    meter.handedOver();
    EXPECT_EQ(seen.told.back().bar, 1.0);
    EXPECT_FALSE(seen.told.back().handedOver);
    EXPECT_TRUE(meter.record().handedOver);
    // A crest phase that arrives after the hand-over must leave the full bar as it is.
    meter.phase(Work::impactWork, phaseOf(PhaseKind::lateCrest, 0.9));
    EXPECT_EQ(meter.record().bar, 1.0);
    for (std::size_t i = 1; i < seen.told.size(); ++i)
        EXPECT_GE(seen.told[i].bar, seen.told[i - 1].bar);
}

TEST(ProgressMeter, AGradedMastersBarLeavesRoomForTheGradingAndIsOneOnlyWhenFinished)
{
    using After = ProgressMeter::After;
    for (const After after : {After::grading, After::damageStop, After::gentler})
    {
        Recorder seen;
        HandClock time;
        ProgressMeter meter(seen, 4, false, after, time.clock());
        const auto w = meter.shares();
        const double handOver = w[0] + w[1] + w[2];
        EXPECT_EQ(meter.record().handOverBar, handOver);
        EXPECT_GT(w[3], 0.15) << "the grading has a share of its own";
        // What the four shares leave of the bar: nothing but rounding for grading and gentler, a
        // positive part for damageStop. That is why firstEndBar is 1 for the first two and
        // handOver + w[3] for the last.
        const double rest = 1.0 - handOver - w[3];
        if (after == After::damageStop)
            EXPECT_GT(rest, 0.0) << "a damage stop keeps some of the bar for its gentler masters";
        else
            EXPECT_NEAR(rest, 0.0, 1e-15);
        // The first master's own work ends where the gentler masters' part begins.
        EXPECT_EQ(meter.record().firstEndBar, after == After::damageStop ? handOver + w[3] : 1.0);

        // The call with 0.5 has to come first. Were 1.0 the first fraction heard, a grading or
        // damageStop meter would deal its shares anew, and w and handOver, both read above, would
        // be out of date.
        meter.measuring(0.5); // the job waited for the shared measurement
        meter.measuring(1.0);
        // No sourceWork phase was sent, yet the bar reaches handOver exactly below: later work
        // counts the earlier shares as filled.
        meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 1.0, 1));
        meter.rendered();
        meter.handedOver();
        EXPECT_EQ(seen.told.back().bar, handOver) << "the hand-over is not the end";
        EXPECT_TRUE(meter.record().handedOver);

        // The grading's rounds fill most of its share; the late crest measured after them, when
        // no worker was free to measure it beside them, the rest but for a little.
        const double rounds = ProgressMeter::gradingRounds;
        time.advance(50);
        meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageQueued, 0.25));
        EXPECT_EQ(meter.record().bar, handOver + w[3] * (rounds * 0.25));
        time.advance(50);
        meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageGrade, 1.0));
        EXPECT_EQ(meter.record().bar, handOver + w[3] * (rounds * 1.0));
        // Moves past the forty milliseconds between reports, so that the crest's report goes out
        // whatever its stage and told.back() can be compared with record().
        time.advance(50);
        meter.crest(0.5);
        EXPECT_EQ(meter.record().bar, handOver + w[3] * (rounds + (1.0 - rounds) * 0.5));
        EXPECT_EQ(seen.told.back().bar, meter.record().bar) << "the crest moves the bar told";
        // The argument may pass 1, since it is measured against a guess of how long the crest
        // takes. At 0.5 the bar is still in proportion; at 2.0 it must have moved on from there
        // and yet stay below handOver + w[3], leaving the last step to finished().
        meter.crest(2.0);
        EXPECT_GT(meter.record().bar, handOver + w[3] * (rounds + (1.0 - rounds) * 0.5));
        EXPECT_LT(meter.record().bar, handOver + w[3]) << "a crest longer than its guess stops short of the end";

        meter.finished();
        EXPECT_EQ(seen.told.back().bar, 1.0);
        // A grading phase that comes after finished() changes nothing.
        meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageGrade, 0.5));
        EXPECT_EQ(meter.record().bar, 1.0);
        for (std::size_t i = 1; i < seen.told.size(); ++i)
            EXPECT_GE(seen.told[i].bar, seen.told[i - 1].bar);
    }
}

TEST(ProgressMeter, ALandingPassCarriesTheBarWhileTheCoresFractionWaits)
{
    Recorder seen;
    // No clock is passed here. The checks read record(), not the reports, so real time has no
    // bearing on the result.
    ProgressMeter meter(seen, 4, false);
    meter.measuring(1.0);
    // Read after measuring(1.0), because that call, being the first, has just dealt the shares
    // anew.
    const double w0 = meter.shares()[0];
    const double w1 = meter.shares()[1];
    // Where the bar would stand from the core's fraction alone. In units of coreRender, 0.3 gives
    // 0.4 + 0.6 * 0.05 / 0.75 = 0.44, 0.5 gives 0.6 and 0.7 gives 0.76, so passes that begin 0.2
    // apart in the fraction are 0.16 apart on the bar.
    const auto at = [&](double fraction) { return w0 + w1 * ProgressMeter::renderBar(fraction, false); };
    auto land = [](double fraction, std::uint32_t pass, double walk) {
        Phase p = phaseOf(PhaseKind::land, fraction, pass);
        p.passes = 4;
        p.bar = walk;
        return p;
    };
    // Passes of equal widths past the render's first phase.
    meter.phase(Work::renderWork, land(0.3, 1, 0.0));
    meter.phase(Work::renderWork, land(0.3, 1, 0.5));
    const double firstPass = meter.record().bar;
    EXPECT_GT(firstPass, at(0.3)) << "the walk through the first pass moves the bar";
    // Half a walk through pass 1 stayed short of at(0.5), so pass 2 can begin exactly where the
    // core's fraction puts it.
    meter.phase(Work::renderWork, land(0.5, 2, 0.0));
    EXPECT_EQ(meter.record().bar, at(0.5));
    meter.phase(Work::renderWork, land(0.5, 2, 0.5));
    const double half = meter.record().bar;
    EXPECT_GT(half, at(0.5)) << "by the last pass's width";
    meter.phase(Work::renderWork, land(0.5, 2, 1.0));
    const double whole = meter.record().bar;
    EXPECT_GT(whole, half);
    // The walk goes back to 0 while pass and fraction stay the same. The bar holds there and then
    // moves on from where it stood, since the second walk adds to the first.
    meter.phase(Work::renderWork, land(0.5, 2, 0.0));
    meter.phase(Work::renderWork, land(0.5, 2, 0.5));
    EXPECT_GT(meter.record().bar, whole) << "a walk begun again within the pass carries on";
    // Twenty more full walks must still not use up the pass. Pass 1 began at 0.3 and pass 2 at
    // 0.5, so a pass 3 of the same width would begin at 0.7, and the bar has to stay below at(0.7)
    // for that start to move it forward.
    for (int i = 0; i < 20; ++i)
    {
        meter.phase(Work::renderWork, land(0.5, 2, 0.0));
        meter.phase(Work::renderWork, land(0.5, 2, 1.0));
    }
    EXPECT_LT(meter.record().bar, at(0.7)) << "never past where the next pass would start";
}

TEST(ProgressMeter, WithinALandingPassTheBarFollowsItsWalkNotTheCoresFraction)
{
    // The core moves its fraction mostly in a pass's first half; the walk goes through the pass
    // evenly. Through each quarter of the walk the bar moves by as much, however the fraction
    // moves, and the next pass begins where the core's fraction says.
    for (const bool rule4 : {false, true})
    {
        SCOPED_TRACE(rule4 ? "rule 4" : "passes");
        Recorder seen;
        ProgressMeter meter(seen, 6, rule4);
        meter.measuring(1.0);
        const double w0 = meter.shares()[0];
        const double w1 = meter.shares()[1];
        auto land = [](double fraction, std::uint32_t pass, double walk) {
            return landingPhase(fraction, pass, 6, walk);
        };
        // Pairs of fraction and walk. Over four equal quarters of the walk the fraction gains 0.1,
        // 0.03, 0.005 and 0.005, so a bar that followed the fraction would fail the comparison of
        // quarters below.
        const std::vector<std::pair<double, double>> steps{
            {0.2, 0.0}, {0.3, 0.25}, {0.33, 0.5}, {0.335, 0.75}, {0.34, 1.0}};
        std::vector<double> bars;
        for (const auto& [fraction, walk] : steps)
        {
            meter.phase(Work::renderWork, land(fraction, 1, walk));
            bars.push_back(meter.record().bar);
        }
        // The first quarter is the measure for the other three, hence the loop from index 2.
        const double quarter = bars[1] - bars[0];
        EXPECT_GT(quarter, 0.0);
        for (std::size_t i = 2; i < bars.size(); ++i)
            EXPECT_NEAR(bars[i] - bars[i - 1], quarter, 1e-12) << "quarter " << i;
        // With six passes expected the first phase ends at 1/6, so a fraction of 0.5 gives 0.4 +
        // 0.6 * (1/3) / (5/6) = 0.64 of coreRender. Under rule 4 the render began and ended its
        // first phase at 0.2, which leaves (0.5 - 0.2) / 0.8 = 0.375 of it.
        meter.phase(Work::renderWork, land(0.5, 2, 0.0));
        // A rule-4 render seen first in its first pass at 0.2: its first phase ended there.
        const double next = rule4 ? ProgressMeter::rule4Bar(0.5, 0.2, 0.2) : ProgressMeter::renderBar(0.5, false, 6);
        EXPECT_EQ(meter.record().bar, w0 + w1 * next);
    }
}

TEST(ProgressMeter, TheCoresRenderFractionFillsMostOfTheRendersShareAndItsFirstPhaseTwoFifths)
{
    constexpr double core = ProgressMeter::coreRender;
    EXPECT_EQ(ProgressMeter::renderBar(0.0, false), 0.0);
    EXPECT_EQ(ProgressMeter::renderBar(1.0, false), core) << "the rest waits for passes past those expected";
    EXPECT_NEAR(ProgressMeter::renderBar(0.25, false), 0.4 * core, 1e-15) << "the first phase's end";
    EXPECT_NEAR(ProgressMeter::renderBar(0.125, false), 0.2 * core, 1e-15);
    // Past the first phase the remaining 0.6 is spread evenly: 0.625 lies halfway from 0.25 to 1,
    // which gives 0.4 + 0.6 * 0.5 = 0.7.
    EXPECT_NEAR(ProgressMeter::renderBar(0.625, false), 0.7 * core, 1e-15);
    EXPECT_NEAR(ProgressMeter::renderBar(0.25, false, 4), 0.4 * core, 1e-15) << "four passes expected";
    // Six passes expected: the core's fraction reaches only a sixth by the first phase's end.
    EXPECT_NEAR(ProgressMeter::renderBar(1.0 / 6.0, false, 6), 0.4 * core, 1e-15);
    EXPECT_NEAR(ProgressMeter::renderBar(1.0 / 12.0, false, 6), 0.2 * core, 1e-15);
    EXPECT_EQ(ProgressMeter::renderBar(1.0, false, 6), core);
    // Fractions outside 0 to 1 are held to the ends of the range, so a core that overshoots cannot
    // claim the part kept for extra passes.
    EXPECT_EQ(ProgressMeter::renderBar(2.0, false), core);
    EXPECT_EQ(ProgressMeter::renderBar(-1.0, false), 0.0);
    // Strictly rising for a pass count of 0 as well, the value a meter has before the core has
    // said how many passes it expects.
    for (const std::uint32_t passes : {0u, 4u, 6u, 9u})
        for (int i = 1; i <= 100; ++i)
            EXPECT_GT(ProgressMeter::renderBar(i / 100.0, false, passes),
                      ProgressMeter::renderBar((i - 1) / 100.0, false, passes))
                << i << " of " << passes;
}

TEST(ProgressMeter, ARule4RendersFirstPhaseFillsItsShareOfTheTimeWhereverItEnds)
{
    // The first phase (setting the loudness) moves the core's fraction a third as fast as the
    // passes and ends anywhere from an eighth (3-minute programmes) to three tenths of it, taking
    // about half of the render's time; a gentler master's starts well into the fraction.
    constexpr double core = ProgressMeter::coreRender;
    struct Case {
        const char* what;
        // from is the fraction at which the render is first heard, end the one at which its first
        // phase stops; least and most bound the bar at that end, as parts of coreRender.
        double from, end, least, most;
    };
    const Case cases[] = {
        {"dense, 3 minutes: ends at an eighth", 0.0, 0.1263, 0.3, 0.5},
        {"hits in noise, first master: ends at three tenths", 0.0, 0.2979, 0.4, 0.6},
        {"hits in noise, gentler master from 0.1585", 0.1585, 0.2314, 0.15, 0.3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgressMeter::rule4Bar(c.from, c.from), 0.0) << "nothing claimed at the render's first word";
        // No end is passed, as during the phase itself, when the meter cannot yet know it. From 0,
        // the curve checked in the next test gives 0.8 * (1 - exp(-3.5 * 0.1263 / 0.8)) = 0.34 of
        // coreRender for the first case and 0.58 for the second.
        const double atEnd = ProgressMeter::rule4Bar(c.end, c.from);
        EXPECT_GE(atEnd, c.least * core);
        EXPECT_LE(atEnd, c.most * core);
        // Through the phase the bar moves several times as fast as the core's fraction at first,
        // and never slower than the fraction alone would move it.
        const double tenth = (c.end - c.from) / 10.0;
        EXPECT_GE(ProgressMeter::rule4Bar(c.from + tenth, c.from), 3.0 * core * tenth);
        // The curve flattens as it goes, so the last tenth is the tight one. In the second case
        // its slope falls to 3.5 * exp(-1.30), about 0.95 of coreRender, at the very end, while
        // that tenth as a whole still averages about 1.02, above the 0.9 asked for.
        for (int i = 1; i <= 10; ++i)
            EXPECT_GE(ProgressMeter::rule4Bar(c.from + tenth * i, c.from)
                          - ProgressMeter::rule4Bar(c.from + tenth * (i - 1), c.from),
                      0.9 * core * tenth)
                << "tenth " << i;
        // Once it has ended, the passes fill the rest in step with the fraction, from where it stood.
        EXPECT_NEAR(ProgressMeter::rule4Bar(c.end, c.from, c.end), atEnd, 1e-15);
        // Halfway from the end of the phase to 1 the bar is halfway from atEnd to coreRender. For
        // the second case that is fraction 0.649 and bar (0.58 + 1) / 2 = 0.79 of coreRender. The
        // line above makes sure there is no jump when the end becomes known.
        EXPECT_NEAR(ProgressMeter::rule4Bar((c.end + 1.0) / 2.0, c.from, c.end), (atEnd + core) / 2.0, 1e-12);
        EXPECT_NEAR(ProgressMeter::rule4Bar(1.0, c.from, c.end), core, 1e-15);
        // An end of -1 means the first phase is still running. The bar has to keep rising up to
        // fraction 1 even then, because the phase may last longer than in these cases.
        for (int i = 1; i <= 100; ++i)
            for (const double end : {-1.0, c.end})
                EXPECT_GT(ProgressMeter::rule4Bar(c.from + (1.0 - c.from) * i / 100.0, c.from, end),
                          ProgressMeter::rule4Bar(c.from + (1.0 - c.from) * (i - 1) / 100.0, c.from, end))
                    << i << " end " << end;
    }
    EXPECT_EQ(ProgressMeter::renderBar(0.2979, true), ProgressMeter::rule4Bar(0.2979, 0.0));
}

TEST(ProgressMeter, ARule4FirstMastersFirstPhaseFillsItsShareOfTheRendersTime)
{
    // A first master's first phase takes 40-50 % of its render's time and ends at an eighth of
    // the core's fraction on 3-minute programmes, at three tenths on a short hits-in-noise one.
    // Its bar fills about that share of the render's, never slower than the fraction, and then
    // the passes fill the rest in step with it. A gentler master's phase keeps its own pace.
    struct Case {
        // Unlike the bounds of the test above, these are compared with the bar as it is, without a
        // factor of coreRender.
        double end, least, most; ///< of the render's share
    };
    for (const Case& c : {Case{0.1263, 0.36, 0.45}, Case{0.2979, 0.5, 0.62}})
    {
        SCOPED_TRACE(c.end);
        // The last argument picks the pace of a first master; -1 again leaves the end open.
        const double atEnd = ProgressMeter::rule4Bar(c.end, 0.0, -1.0, true);
        EXPECT_GE(atEnd, c.least);
        EXPECT_LE(atEnd, c.most);
        EXPECT_NEAR(ProgressMeter::rule4Bar(c.end, 0.0, c.end, true), atEnd, 1e-15);
        EXPECT_NEAR(ProgressMeter::rule4Bar(1.0, 0.0, c.end, true), ProgressMeter::coreRender, 1e-15);
        // Three hundred small steps rather than ten tenths, so that a short slow stretch cannot
        // hide in an average. The factor 1 - 1e-9 allows for rounding alone.
        for (int i = 1; i <= 300; ++i)
        {
            const double x = c.end * i / 300.0, dx = c.end / 300.0;
            EXPECT_GE(ProgressMeter::rule4Bar(x, 0.0, -1.0, true) - ProgressMeter::rule4Bar(x - dx, 0.0, -1.0, true),
                      ProgressMeter::coreRender * dx * (1.0 - 1e-9))
                << "step " << i;
        }
    }
    // Fixes the other pace, used when the last argument is left out, to its formula. It starts 3.5
    // times as fast as the fraction and levels off below 0.8 of coreRender, so an open end cannot
    // fill the render's share.
    for (const double x : {0.05, 0.1263, 0.2979, 0.5})
        EXPECT_NEAR(ProgressMeter::rule4Bar(x, 0.0), ProgressMeter::coreRender * 0.8 * (1.0 - std::exp(-3.5 * x / 0.8)),
                    1e-15)
            << x;

    // The meter gives a stop's first master the first master's pace, a gentler master its own.
    for (const auto after : {ProgressMeter::After::damageStop, ProgressMeter::After::gentler})
    {
        Recorder seen;
        ProgressMeter meter(seen, 0, true, after);
        meter.measuring(1.0);
        const double w0 = meter.shares()[0], w1 = meter.shares()[1];
        // The first render phase sets the fraction the curve starts from, here 0. The next one is
        // still pass 0, so the first phase has not ended, although its walk is at 0.99.
        meter.phase(Work::renderWork, landingPhase(0.0, 0, 0, 0.0));
        meter.phase(Work::renderWork, landingPhase(0.1263, 0, 6, 0.99));
        EXPECT_NEAR(meter.record().bar,
                    w0 + w1 * ProgressMeter::rule4Bar(0.1263, 0.0, -1.0, after != ProgressMeter::After::gentler), 1e-15);
    }
}

TEST(ProgressMeter, ARule4RendersDriveIsToldWithTheNextReportAndKept)
{
    Recorder seen;
    ProgressMeter meter(seen, 0, true, ProgressMeter::After::damageStop);
    meter.measuring(1.0);
    meter.phase(Work::renderWork, landingPhase(0.05, 0, 0, 0.3));
    EXPECT_FALSE(meter.record().driveDb);
    // The value waits in the meter for the next report. The phase below goes from pass 0 to pass
    // 1, and a new pass is told without waiting for the forty milliseconds, so the check does not
    // depend on the real clock.
    meter.drive(1.25);
    meter.phase(Work::renderWork, landingPhase(0.13, 1, 6, 0.0));
    ASSERT_FALSE(seen.told.empty());
    EXPECT_EQ(seen.told.back().driveDb, std::optional<double>(1.25)) << "a new pass is told at once";
    meter.phase(Work::renderWork, landingPhase(0.2, 1, 6, 0.5));
    EXPECT_EQ(meter.record().driveDb, std::optional<double>(1.25)) << "kept once told";
}

TEST(ProgressMeter, ARule4MeterStartsItsRenderWhereTheCoreFirstSpeaksAndEndsItsFirstPhaseAtPassOne)
{
    // A gentler master's core speaks first at 0.1585 of its fraction: the bar stands where its
    // render begins, the first phase fills from there, and pass 1 goes on from where it ended.
    Recorder seen;
    ProgressMeter meter(seen, 0, true, ProgressMeter::After::gentler);
    meter.measuring(1.0);
    const double w0 = meter.shares()[0];
    const double w1 = meter.shares()[1];
    meter.phase(Work::renderWork, landingPhase(0.1585, 0, 0, 0.0));
    EXPECT_NEAR(meter.record().bar, w0, 1e-15);
    meter.phase(Work::renderWork, landingPhase(0.2314, 0, 6, 0.99));
    const double ended = meter.record().bar;
    EXPECT_NEAR(ended, w0 + w1 * ProgressMeter::rule4Bar(0.2314, 0.1585), 1e-15);
    // Pass 1 is first heard at 0.2373, but the phase is taken to have ended at 0.2314, the last
    // fraction seen in pass 0. The 0.0059 between them thus already counts at the pace of the
    // passes, and the bar goes on from ended without a step back.
    meter.phase(Work::renderWork, landingPhase(0.2373, 1, 6, 0.0));
    EXPECT_NEAR(meter.record().bar, w0 + w1 * ProgressMeter::rule4Bar(0.2373, 0.1585, 0.2314), 1e-15);
    EXPECT_GT(meter.record().bar, ended);
}

TEST(ProgressMeter, TheLastPassTheCoreExpectsCarriesTheBarThroughTheRendersLastSteps)
{
    // In its last expected pass the core's fraction hardly moves while the pass, walked twice
    // (the landing's last walk, then the render's final steps), takes a fifth of the render: the
    // bar carries most of what is left of the render's share through it, never all of it.
    for (const bool rule4 : {false, true})
    {
        SCOPED_TRACE(rule4 ? "rule 4" : "passes");
        Recorder seen;
        ProgressMeter meter(seen, 6, rule4);
        meter.measuring(1.0);
        const double renderEnd = meter.shares()[0] + meter.shares()[1];
        // Brings the meter through five ordinary passes first, with fractions from 0.356 to 0.99,
        // so that pass 6 of 6 starts at 0.9983 with next to nothing left for the fraction to move.
        for (std::uint32_t pass = 1; pass <= 5; ++pass)
            for (const double walk : {0.0, 0.5, 1.0})
                meter.phase(Work::renderWork, landingPhase(0.2 + 0.156 * pass + 0.01 * walk, pass, 6, walk));
        meter.phase(Work::renderWork, landingPhase(0.9983, 6, 6, 0.0));
        const double from = meter.record().bar;
        std::vector<double> bars;
        for (int round = 0; round < 2; ++round)
            for (const double walk : {0.0, 0.25, 0.5, 0.75, 1.0})
            {
                // The second walk raises the fraction by just 0.0001, so nearly all the movement
                // has to come from the walk.
                meter.phase(Work::renderWork, landingPhase(0.9983 + 0.0001 * round, 6, 6, walk));
                bars.push_back(meter.record().bar);
            }
        EXPECT_GE(bars.back() - from, 0.5 * (renderEnd - from)) << "the last steps carry most of what is left";
        EXPECT_LT(bars.back(), renderEnd);
        // Entries 0 to 4 are the first walk and 5 to 9 the second. Entry 5 is the second walk's
        // start at 0, where the bar may stand still, so it is left out.
        for (std::size_t i = 1; i < bars.size(); ++i)
            if (i != 5)
                EXPECT_GT(bars[i], bars[i - 1]) << "every quarter of both walks moves it, at " << i;
    }
}

TEST(ProgressMeter, PassesPastThoseTheCoreExpectedStillMoveTheBar)
{
    // The core's fraction reaches its end with the fourth of four expected passes; the landing
    // takes eight more, each walked half way, as a long landing does.
    Recorder seen;
    ProgressMeter meter(seen, 4, false);
    meter.measuring(1.0);
    const double w0 = meter.shares()[0];
    const double w1 = meter.shares()[1];
    auto land = [](double fraction, std::uint32_t pass, double walk) {
        // The count of expected passes grows with the pass once it goes beyond four, so a late
        // pass is always the last one expected.
        return landingPhase(fraction, pass, std::max<std::uint32_t>(4, pass), walk);
    };
    for (std::uint32_t pass = 1; pass <= 4; ++pass)
    {
        // Pass 1 runs from 0.05 to 0.25 and pass 4 from 0.8 to 1.0, so the core's fraction is used
        // up when pass 5 begins.
        meter.phase(Work::renderWork, land(0.25 * pass - 0.2, pass, 0.0));
        meter.phase(Work::renderWork, land(0.25 * pass, pass, 0.5));
    }
    for (std::uint32_t pass = 5; pass <= 12; ++pass)
    {
        SCOPED_TRACE(pass);
        const double before = meter.record().bar;
        meter.phase(Work::renderWork, land(1.0, pass, 0.0));
        meter.phase(Work::renderWork, land(1.0, pass, 0.5));
        // The step asked for is a part of what is left, not a fixed amount. Steps of that kind
        // shrink as the passes go on, so the bar keeps moving without reaching the render's end,
        // however many passes come.
        const double left = w0 + w1 - before;
        EXPECT_GT(meter.record().bar - before, 0.05 * left) << "a twentieth of what is left, at least";
        EXPECT_LT(meter.record().bar, w0 + w1) << "the render's end is the render's";
    }
    EXPECT_GT(w0 + w1 - meter.record().bar, 0.01 * w1) << "room is left for passes still later";
}

TEST(ProgressMeter, ASourceMeasuredBeforeTheJobBeganLeavesItsShareToTheRest)
{
    using After = ProgressMeter::After;
    for (const After after : {After::nothing, After::grading, After::damageStop})
    {
        Recorder seen;
        ProgressMeter meter(seen, 4, false, after);
        const auto w = meter.shares();
        meter.measuring(1.0);
        // Read after measuring(1.0), whereas w is a copy from before it; the test compares the
        // two.
        const auto& v = meter.shares();
        EXPECT_NEAR(meter.record().firstEndBar, after == After::damageStop ? v[0] + v[1] + v[2] + v[3] : 1.0, 1e-15)
            << "the first master's end moves with its shares";
        // The part of the bar the shared measurement would have filled. It is taken out of w[0],
        // and what remains is divided by 1 - shared. With w[0] = 0.2 and shared = 0.1, the source
        // keeps 0.1 / 0.9 = 0.11, and shares that added up to 1 still do.
        const double shared = ProgressMeter::sharedMeasurement * w[0];
        EXPECT_EQ(meter.record().bar, 0.0) << "no work of this job was done";
        EXPECT_NEAR(meter.shares()[0], (w[0] - shared) / (1.0 - shared), 1e-15) << "its own source work keeps a share";
        EXPECT_NEAR(meter.shares()[1], w[1] / (1.0 - shared), 1e-15);
        EXPECT_NEAR(meter.shares()[3], w[3] / (1.0 - shared), 1e-15);
        meter.phase(Work::sourceWork, phaseOf(PhaseKind::analyse, 0.5));
        EXPECT_NEAR(meter.record().bar, 0.5 * meter.shares()[0], 1e-15);
        if (after == After::grading)
            EXPECT_NEAR(meter.record().handOverBar, 1.0 - meter.shares()[3], 1e-15);
    }
}

TEST(ProgressMeter, AMasterWaitingForItsNeedlesLeavesTheRestOfTheSourceShareToThem)
{
    // After the shared measurement the master's own phase says it waits (analyse, fraction 0)
    // while its session's needles run: their fraction, not that word, fills what is left of the
    // source share, whether the job saw the measurement or began after it.
    using After = ProgressMeter::After;
    for (const bool sawIt : {true, false})
        for (const After after : {After::nothing, After::damageStop})
        {
            SCOPED_TRACE(std::string(sawIt ? "saw the measurement" : "began after it") +
                         (after == After::nothing ? ", plain" : ", damage stop"));
            Recorder seen;
            ProgressMeter meter(seen, 4, false, after);
            if (sawIt)
                meter.measuring(0.5);
            meter.measuring(1.0);
            // Above 0 when the job saw the measurement; 0 when it began after it, because the
            // shares were then dealt anew.
            const double measuredBar = meter.record().bar;
            const double w0 = meter.shares()[0];
            // A renderWork phase of another kind counts the source share as filled, as the land
            // phase at the end of this test does. One of kind analyse must not, or the needles
            // would have nothing left to move.
            meter.phase(Work::renderWork, phaseOf(PhaseKind::analyse, 0.0));
            EXPECT_EQ(meter.record().bar, measuredBar) << "the master's waiting filled the needles' share";
            meter.phase(Work::sourceWork, phaseOf(PhaseKind::analyse, 0.5));
            const double half = meter.record().bar;
            EXPECT_GT(half, measuredBar);
            EXPECT_LT(half, w0);
            meter.phase(Work::renderWork, phaseOf(PhaseKind::analyse, 0.0));
            EXPECT_EQ(meter.record().bar, half);
            meter.phase(Work::sourceWork, phaseOf(PhaseKind::analyse, 1.0));
            EXPECT_NEAR(meter.record().bar, w0, 1e-15);
            meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.1));
            EXPECT_GT(meter.record().bar, w0) << "the render goes on from there";
        }
}

TEST(ProgressMeter, AGentlerMastersSharesLeaveOutTheMeasurementDoneBeforeTheStop)
{
    using After = ProgressMeter::After;
    Recorder seen;
    ProgressMeter meter(seen, 4, false, After::gentler);
    const auto w = meter.shares();
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-15);
    EXPECT_LT(w[0], 0.05) << "only its needles are its own source work";
    meter.measuring(1.0);
    EXPECT_EQ(meter.record().bar, 0.0) << "no work of this job was done";
    // Compared exactly: for a gentler master a finished measurement deals nothing anew, since w[0]
    // left it out from the start.
    EXPECT_EQ(meter.shares(), w) << "its shares stay";
    meter.phase(Work::sourceWork, phaseOf(PhaseKind::analyse, 0.5));
    EXPECT_NEAR(meter.record().bar, 0.5 * w[0], 1e-15);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.5, 1));
    EXPECT_GT(meter.record().bar, w[0]);

    // A damage stop's first master fills the part of the bar the stop does not keep for them.
    const auto first = ProgressMeter::sharesOf(false, After::damageStop);
    EXPECT_NEAR(first[0] + first[1] + first[2] + first[3], ProgressMeter::stopFirst, 1e-15);
}

TEST(ProgressMeter, ASilencedMeterTellsNothingMore)
{
    Recorder seen;
    HandClock time;
    ProgressMeter meter(seen, 4, false, ProgressMeter::After::grading, time.clock());
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.1, 0));
    const auto told = seen.told.size();
    meter.silence();
    // Well past forty milliseconds, and the next phase brings a new pass too, so silence() alone
    // can be what keeps the reports back.
    time.advance(100);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.5, 1));
    meter.rendered();
    meter.handedOver();
    meter.stage(Stage::gradingDamage);
    meter.finished();
    EXPECT_EQ(seen.told.size(), told);
}

TEST(ProgressMeter, ARule4SourceMeasuredElsewhereGivesTheWholeBarToTheRender)
{
    Recorder seen;
    ProgressMeter meter(seen, 9, true);
    EXPECT_EQ(meter.record().passes, 0);
    // The render is the first thing heard, with no call to measuring(), so the whole source share
    // goes, not just its shared part. Of the weights 2, 15 and 4 in 21, the last two remain and
    // are divided by 19/21, which gives 15/19 and 4/19.
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.0, 0));
    EXPECT_EQ(meter.shares(),
              (ProgressMeter::Shares{0.0, (15.0 / 21.0) / (19.0 / 21.0), (4.0 / 21.0) / (19.0 / 21.0), 0.0}));
    EXPECT_NEAR(meter.shares()[1], 15.0 / 19.0, 1e-15);
    EXPECT_EQ(meter.record().stage, Stage::settingLoudness);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.5, 1));
    EXPECT_EQ(meter.record().stage, Stage::rendering);

    Recorder other;
    ProgressMeter measured(other, 9, true);
    // One partial measurement is enough to keep the source share at 2/21 when the render begins.
    measured.measuring(0.5);
    measured.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.0, 0));
    EXPECT_NEAR(measured.shares()[0], 2.0 / 21.0, 1e-15) << "a measurement seen keeps the weights";
    measured.rendered();
    EXPECT_EQ(measured.record().stage, Stage::measuringImpact);

    // A graded master measured elsewhere keeps the grading's part and moves its hand-over mark.
    Recorder graded;
    ProgressMeter later(graded, 9, true, ProgressMeter::After::grading);
    const auto w = later.shares();
    later.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.0, 0));
    EXPECT_EQ(later.shares()[0], 0.0);
    EXPECT_NEAR(later.shares()[3], w[3] / (1.0 - w[0]), 1e-15);
    // With w[0] gone, the mark for the hand-over is the sum of the render's and the impact's
    // shares, scaled like the rest.
    EXPECT_NEAR(later.record().handOverBar, (w[1] + w[2]) / (1.0 - w[0]), 1e-15);
}

TEST(ProgressMeter, OnlyChangesOfStagePassOrStepAreToldWithinFortyMilliseconds)
{
    Recorder seen;
    HandClock time;
    ProgressMeter meter(seen, 4, false, ProgressMeter::After::nothing, time.clock());
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.1, 0));
    ASSERT_EQ(seen.told.size(), 1u);
    time.advance(10);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.2, 0));
    EXPECT_EQ(seen.told.size(), 1u);
    // Makes exactly 40 ms since the first report, so the limit itself is already enough. The phase
    // at 10 ms was not told and did not start the wait afresh.
    time.advance(30);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::land, 0.3, 0));
    EXPECT_EQ(seen.told.size(), 2u) << "40 ms after the last";
    time.advance(1);
    meter.phase(Work::renderWork, phaseOf(PhaseKind::finish, 0.4, 0));
    EXPECT_EQ(seen.told.size(), 3u) << "a new stage at once";
    EXPECT_EQ(seen.told.back().stage, Stage::delivering);

    time.advance(1);
    // Told after 1 ms because the stage changes. The queue is step 1 of 2 and the grading itself
    // step 2.
    meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageQueued, 0.5));
    EXPECT_EQ(seen.told.back().step, 1);
    EXPECT_EQ(seen.told.back().steps, 2);
    EXPECT_EQ(seen.told.back().grading, 0.5);
    time.advance(1);
    // A new step starts its own fraction at 0.2, yet grading stays at 0.5, the highest value so
    // far.
    meter.phase(Work::gradingWork, phaseOf(PhaseKind::damageGrade, 0.2));
    EXPECT_EQ(seen.told.back().step, 2) << "a new step at once";
    EXPECT_EQ(seen.told.back().grading, 0.5) << "grading never falls";

    const auto before = seen.told.size();
    // The grading phases above have already set this stage, so naming it again is no change.
    meter.stage(Stage::gradingDamage);
    EXPECT_EQ(seen.told.size(), before) << "the same stage tells nothing";
}

TEST(ProgressMeter, StageWords)
{
    struct Case
    {
        Stage stage;
        int pass;
        int tryNumber;
        const char* words;
    };
    // The try number goes in front of the stage's words, joined by a middle dot in UTF-8. Without
    // words for the stage the dot is left out as well, and with neither a try nor words the text
    // is empty, as it is for the value 12.
    const Case cases[] = {
        {Stage::measuringSource, 0, 0, "Measuring the source"},
        {Stage::pass, 0, 0, "Pass 0"},
        {Stage::pass, 3, 0, "Pass 3"},
        {Stage::writingFile, 0, 0, "Writing the file"},
        {Stage::rendering, 0, 2, "Gentler: try 2 \xc2\xb7 Rendering"},
        {Stage::none, 0, 1, "Gentler: try 1"},
        {Stage::none, 0, 0, ""},
        {static_cast<Stage>(12), 0, 0, ""},
    };
    for (const auto& c : cases)
    {
        MasterProgress p;
        p.stage = c.stage;
        p.pass = c.pass;
        p.tryNumber = c.tryNumber;
        EXPECT_EQ(englishStage(p), c.words);
    }
}

TEST(JobLog, TellsOnceAndGivesLinesInTimeOrder)
{
    JobLog log(std::chrono::steady_clock::now());
    EXPECT_GE(log.now(), 0.0);
    EXPECT_LT(log.now(), 1.0);
    EXPECT_TRUE(log.lines(0).empty());

    EXPECT_TRUE(log.tellOnce("clip", "first", 1.0));
    // The key decides, not the words: a second text under "clip" is refused and does not show up
    // in the lines below.
    EXPECT_FALSE(log.tellOnce("clip", "other words", 2.0));
    EXPECT_TRUE(log.tellOnce("hum", "second", 3.0));
    // Added third but dated 0.5, so it has to come out first. The two notes at 3.0 share their
    // time with "second" and must follow it in the order they were added.
    log.note("late but early", 0.5);
    log.note("equal A", 3.0);
    log.note("equal B", 3.0);

    std::vector<std::string> texts;
    for (const auto& line : log.lines(0))
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"late but early", "first", "second", "equal A", "equal B"}));
    // The argument skips lines in the order they were added, before sorting by time. Skipping two
    // drops "first" and "second" and leaves "late but early", "equal A" and "equal B". A reader
    // that passes the number of lines it already has therefore gets the new ones, even those with
    // an earlier time.
    EXPECT_EQ(log.lines(2).size(), 3u);
    EXPECT_EQ(log.lines(2).front().text, "late but early");
    EXPECT_TRUE(log.lines(5).empty());
    // A count past the end gives an empty list, just as the exact count of five does.
    EXPECT_TRUE(log.lines(99).empty());

    const double before = log.now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(log.now(), before);
}

} // namespace
} // namespace orvello::vantrel
