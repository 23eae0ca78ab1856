/*
 * Turns the landing's counters into weighted work done and work expected, and hands both to the
 * shared memory that yields the bar's value. The weights of passes already begun are kept in the
 * landing between calls, so a call only adds the passes that started since the last one. Calls
 * must therefore follow one landing in order, with the same landing object.
 */
#include "core/master/Rule4Progress.h"

#include "core/master/Rule4Walks.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

using Solver = mastering::LandingDecision;

namespace {

double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

/** The solver's share of its current state: the input scan, or the pass runner; -1 otherwise. */
double solverShare(const MasterProgressState& s)
{
    if (s.solverState == Solver::scanInput)
        return ratio(s.inputScanPosition, s.inputScanTotal);
    if (s.solverState == Solver::runPass || s.solverState == Solver::verifyFeed)
        return ratio(s.passPosition, s.passTotal);
    return -1;
}

} // namespace

double rule4Bar(const MasterProgressState& s, CurveLanding& landing, const config::Rule4BarWeights& w,
                const Rule4BarSolver& solver, ExpectedBar& memory, double floor)
{
    Rule4Landing& r4 = landing.rule4;
    Rule4BarWeighing& weigh = r4.bar;
    const double c = s.ratesDiffer ? w.convertWeight : 0.0;
    const double whole = w.wholePassWeight + c;
    const double replay = w.replayPassWeight;
    const bool saturating = s.phase == 24;
    const bool cheapPhase = saturating || s.phase == 21;

    // Conversion work finished so far: it follows the feed while saturating, is none in phase 21
    // and complete otherwise.
    double d = c;
    if (saturating)
        d = c * (s.rule4Feeds ? clamp01(ratio(static_cast<double>(s.feedPosition), static_cast<double>(s.deliveryFrames)))
                              : 1.0);
    else if (s.phase == 21)
        d = 0;

    const double e = r4.on ? static_cast<double>(std::max(r4.record.probes, 0)) : 0.0;
    double f = 0;
    double begun = 0;
    if (saturating && s.rule4Begun) {
        begun = 1;
        f = clamp01(ratio(static_cast<double>(s.rule4Taken), static_cast<double>(s.masterFrames + s.chainLatency)));
    }
    const double expectedCheap = rule4CheapPassesExpected(w, r4.rules);
    // Probes beyond the estimate raise the goal with them; outside the two cheap phases only
    // finished probes count, so expected probes that were not needed drop out.
    const double cheap = cheapPhase ? std::max(e + begun, expectedCheap) : e;

    const bool runs = s.phase == 0 && s.solverState >= Solver::scanInput && s.solverState <= Solver::verifyCompare;
    const std::int32_t tries = std::clamp(landing.begun, 0, CurveLanding::kTries);
    std::int32_t triesPasses = 0;
    for (std::int32_t i = 0; i < tries; ++i)
        triesPasses += std::max(landing.tries[static_cast<std::size_t>(i)].passes, 0);
    const std::int32_t v =
        triesPasses + ((solver.passes > 0 && (runs || landing.fellBack)) ? solver.passes : 0);

    // Closes the running pass at the weight it was opened with, then opens the next. Passes that
    // began between two calls all get the weight of the present replay state.
    while (weigh.weighed < v) {
        weigh.accumulated += weigh.current;
        weigh.current = solver.replaying ? replay : whole;
        weigh.replaying = solver.replaying;
        weigh.bestShare = 0;
        ++weigh.weighed;
    }

    double share = 1.0;
    if (runs && solver.passes > 0) {
        // A solver state without a share gives -1; the pass's best share so far then holds the bar
        // in place.
        const double b = std::max(std::min(solverShare(s), 1.0), weigh.bestShare);
        weigh.bestShare = b;
        const double edge = (!solver.replaying && c > 0) ? 2.0 / 3.0 : 0.5;
        const double render = w.passRenderShare;
        // Two straight lines meet at the edge: with an edge of 2/3 and a render share of 0.8, a
        // share of 1/3 becomes 0.4 and 5/6 becomes 0.9.
        share = b <= edge ? render * b / edge : render + (b - edge) * (1 - render) / (1 - edge);
    }

    const double n = landing.fellBack ? static_cast<double>(solver.twinPasses) + triesPasses
                                      : static_cast<double>(std::max(w.landingPasses, 1));
    double total = 0;
    if (v > 0) {
        total = weigh.accumulated + weigh.current;
        if ((runs || cheapPhase) && v < n) {
            const double each = (solver.cacheHits <= 0 && solver.cacheFills <= 0) ? whole : replay;
            total += each * (n - v);
        }
    } else {
        // No pass has begun: the first is expected whole, the others replayed.
        total = whole + replay * (n - 1);
    }

    double statistics = 1;
    if (cheapPhase)
        statistics = 0;
    else if (runs && v <= 0)
        statistics = std::max(solverShare(s), 0.0);

    const double goal = total + c + cheap * w.saturationPassWeight + w.statisticsWeight + w.tailWeight;
    const double done = weigh.accumulated + share * weigh.current + statistics * w.statisticsWeight + d +
                        (f + e) * w.saturationPassWeight;
    return memory.at(floor, done, goal).first;
}

} // namespace korvane::session::detail
