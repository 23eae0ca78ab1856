/*
 * Works out the progress bar of a curve landing, measuring all work in passes. The needle scan,
 * front pass, finished tries and running pass add up to one amount done, which is set against an
 * expected amount and eased onto the part of the bar still free. `CurveBarMemory` carries the
 * anchor from call to call, so one job must keep passing the same object.
 */
#include "core/master/CurveProgress.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

using Solver = mastering::LandingDecision;

namespace {

// NaN fails the comparison and gives 0.
double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// Rounds up without adding to `frames` first, so large counts cannot wrap: 1025 frames give 2
// steps.
std::uint64_t stepsOf(std::uint64_t frames) { return frames / 1024 + (frames % 1024 != 0 ? 1 : 0); }

} // namespace

CurveBarValue curveBar(const MasterProgressState& s, const CurveLanding& landing, std::int32_t solverPasses,
                       std::uint32_t twinPasses, CurveBarMemory& memory, double floor, double measureShare)
{
    CurveBarValue out;
    const bool needles = s.phase == 21;
    const bool front = s.phase == 22;
    const bool frontCounts = landing.cutDb > 0 || needles;
    const double masterRun = static_cast<double>(s.masterFrames + s.chainLatency);

    double p = needles ? clamp01(ratio(static_cast<double>(landing.needleFrames), static_cast<double>(s.deliveryFrames)))
                       : 1.0;
    if (frontCounts) {
        // With differing rates the front pass has two equal stages, conversion and then the chain.
        // Halfway through the chain `l` is 1.5 of 2, so `p` becomes 1 + 0.75.
        const double h = s.ratesDiffer ? 2.0 : 1.0;
        double l = h;
        if (needles)
            l = 0;
        else if (front)
            l = landing.frontThroughConverter
                    ? clamp01(ratio(static_cast<double>(s.feedPosition), static_cast<double>(s.deliveryFrames)))
                    : (s.ratesDiffer ? 1.0 : 0.0) + clamp01(ratio(static_cast<double>(landing.frontFrames), masterRun));
        p += l / h;
    }
    const std::uint64_t f = stepsOf(s.deliveryFrames);
    const std::uint64_t g = frontCounts ? stepsOf(s.chainLatency + s.masterFrames) + (s.ratesDiffer ? f : 0) : 0;
    out.extraSteps = f + g;

    // The range test relies on the order of the solver's enumerators: states of a running landing
    // must stay between `scanInput` and `verifyCompare`.
    const bool runs = s.phase == 0 && s.solverState >= Solver::scanInput && s.solverState <= Solver::verifyCompare;
    const std::int32_t begun = std::clamp(landing.begun, 0, CurveLanding::kTries);
    double triesPasses = 0;
    double latest = 0;
    for (std::int32_t i = 0; i < begun; ++i) {
        const std::int32_t passes = std::max(landing.tries[i].passes, 0);
        triesPasses += passes;
        if (passes > 0)
            latest = passes;
    }
    const double current = solverPasses > 0 ? solverPasses : 0;
    out.done = triesPasses + ((runs || landing.fellBack) ? current : 0.0);
    // A coming or running try is expected to take as many passes as the last one that had any, or
    // the rules' count before that. After tries of 4 and 3 passes the expectation is 7 + 3 = 10.
    double expected = triesPasses;
    if (landing.fellBack)
        expected = twinPasses + triesPasses;
    else if (runs || needles || front)
        expected = triesPasses + std::max(latest > 0 ? latest : static_cast<double>(landing.rules.passes), 1.0);
    out.expected = std::max(out.done, expected);

    double v = 0;
    if (runs) {
        // The counter already includes the pass under way, so counter 3 at half a pass gives 2.5.
        const double started = std::max(current, 1.0) - 1.0;
        if (s.solverState == Solver::runPass)
            v = started + clamp01(ratio(s.passPosition, s.passTotal));
        else if (s.solverState == Solver::startPass || s.solverState == Solver::gatePass)
            v = started;
        else
            v = current;
        v = std::max(v, 0.0);
    }
    const double done = p * measureShare + triesPasses + v;

    if (!memory.set) {
        memory.set = true;
        memory.anchorBar = clamp01(floor);
        memory.anchorDone = 0;
        memory.anchorExpected = out.expected;
        memory.anchorFront = frontCounts;
    }
    // If the work done drops below the anchor, the bar rests at the anchor instead of going back.
    const double j = std::max(done - memory.anchorDone, 0.0);
    const double m = std::max(memory.anchorExpected + measureShare * (memory.anchorFront ? 2.0 : 1.0) - memory.anchorDone,
                              1e-9);
    double k = 0;
    if (j <= m) {
        k = 0.8 * j / m;
    } else {
        double extra = j - m;
        double q = 0.2;
        // Each whole pass of overrun halves the remainder: 1.5 passes over leave `extra` 0.5 and
        // `q` 0.1, so `k` is 1 - 0.1 x 0.75 = 0.925. The `q > 0` test ends the loop for huge
        // overruns once `q` underflows.
        while (extra >= 1 && q > 0) {
            extra -= 1;
            q /= 2;
        }
        k = 1 - q * (1 - 0.5 * extra);
    }
    out.bar = memory.anchorBar + (1 - memory.anchorBar) * k;
    // The new anchor takes effect from the next call; this call's bar still uses the old one. A
    // change in `frontCounts` also restarts it, because the measuring work then weighs two shares
    // instead of one, or the reverse.
    if (out.expected != memory.anchorExpected || frontCounts != memory.anchorFront) {
        memory.anchorBar = out.bar;
        memory.anchorDone = done;
        memory.anchorExpected = out.expected;
        memory.anchorFront = frontCounts;
    }
    return out;
}

} // namespace korvane::session::detail
