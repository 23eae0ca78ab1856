/*
 * Turns engine rules and solver results into the numbers and reasons a landing reports: limiter
 * budgets, stop reasons, expected pass counts and progress fractions. The budget functions read
 * engine tables and let NaN stand for an unusable value. The stop functions rank the facts in
 * MaxStopInputs, the first match winning. The count from expectedPasses can be fed to landingBar,
 * which raises a count of 0 to 1. The free functions keep no state; ExpectedBar carries its state
 * from call to call.
 */
#include "core/master/LandingBudgets.h"

#include "core/master/CurveRules.h"
#include "core/master/EngineValues.h"
#include "core/mastering/landing/LandingRecords.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

namespace {

/** The table of a max mode's twin under landing.max; an empty View for manual. */
toml::embedded::View twinTable(toml::embedded::View engine, LoudnessMode mode)
{
    // In the order of the twin numbers, which start at 1: twin 2 reads "dense". A reordering would
    // hand a mode another mode's budget.
    static constexpr const char* kTables[] = {"clean", "dense", "extreme", "nuke"};
    const auto twin = static_cast<int>(LoudnessModes::twinOf(mode));
    if (twin < 1 || twin > 4)
        return {};
    return engineNode(engine, "landing.max").find(kTables[twin - 1]);
}

} // namespace

double limiterBudgetDb(toml::embedded::View engine, double targetLufs)
{
    const toml::embedded::View budget = engineNode(engine, "landing.limiterBudget");
    const toml::embedded::View middle = budget.find("middleLufs");
    const double lo = middle.child(0).value();
    const double hi = middle.child(1).value();
    // A NaN would fail both comparisons below and silently pick "loudDb", so it is stopped here.
    if (!std::isfinite(targetLufs) || !std::isfinite(lo) || !std::isfinite(hi))
        return NAN;
    // Both edges belong to the middle band: with a band of -14 to -9, a target of -14 or -9 reads
    // "middleDb" and -8.9 reads "loudDb".
    const char* key = targetLufs < lo ? "quietDb" : (targetLufs <= hi ? "middleDb" : "loudDb");
    return budget.find(key).value();
}

double maxBudgetDb(toml::embedded::View engine, LoudnessMode mode)
{
    return twinTable(engine, mode).find("budgetDb").value();
}

bool maxCleaner(toml::embedded::View engine, LoudnessMode mode)
{
    const auto twin = static_cast<int>(LoudnessModes::twinOf(mode));
    // A missing "cleaner" key answers true below, so a mode without a twin has to be turned away
    // first.
    if (twin < 1 || twin > 4)
        return false;
    const toml::embedded::View cleaner = twinTable(engine, mode).find("cleaner");
    // The value is read as a boolean only when its node is of kind 3; any other kind counts as
    // true.
    return cleaner.kind() == 3 ? cleaner.boolean() : true;
}

// The order of the tests is the rule: a failed true peak outranks everything, and a converged
// solve with a raised floor reports Floor, not Ceiling.
MaxStop maxStopOf(const MaxStopInputs& in)
{
    if (in.truePeakFailed)
        return MaxStop::TruePeak;
    if (in.overBudget)
        return MaxStop::OverBudget;
    if (in.floorRaised)
        return MaxStop::Floor;
    if (in.solveEnd == mastering::SolveStatus::converged)
        return MaxStop::Ceiling;
    if (in.solveEnd == mastering::SolveStatus::constraint && in.limit == mastering::LandingConstraint::limiterBudget)
        return MaxStop::Budget;
    return MaxStop::Passes;
}

// Ranks like maxStopOf, but takes the raised floor from `raised` and does not read the floorRaised
// and overBudget of `in`. The given `stop` survives only a converged solve without a raise.
MaxStop cleanStopOf(MaxStop stop, bool raised, const MaxStopInputs& in)
{
    if (in.truePeakFailed)
        return MaxStop::TruePeak;
    if (raised && in.solveEnd == mastering::SolveStatus::converged)
        return MaxStop::Floor;
    if (in.solveEnd == mastering::SolveStatus::converged)
        return stop;
    if (in.solveEnd == mastering::SolveStatus::constraint && in.limit == mastering::LandingConstraint::limiterBudget)
        return MaxStop::Budget;
    return MaxStop::Passes;
}

std::uint32_t expectedPasses(toml::embedded::View engine, LoudnessMode mode)
{
    // Curve modes take the count from their own rules, at least 1.
    if (LoudnessModes::isCurveMode(mode))
        return static_cast<std::uint32_t>(std::max(curveRules(engine, mode).passes, 1));
    static constexpr const char* kKeys[] = {"progress.master.expectedPasses", "progress.master.expectedPassesMaxClean",
                                            "progress.master.expectedPassesMaxDense",
                                            "progress.master.expectedPassesMaxExtreme",
                                            "progress.master.expectedPassesMaxNuke"};
    // Modes 1 to 4 index their own key; other modes fall back to the general key at index 0.
    const auto m = static_cast<int>(mode);
    long long n = 0;
    // A missing, negative or more than 32-bit count becomes 0, since the cast would otherwise wrap
    // it.
    if (!engineInteger(engine, kKeys[m >= 1 && m <= 4 ? m : 0], &n) || n < 0 || n > 0xFFFFFFFFll)
        return 0;
    return static_cast<std::uint32_t>(n);
}

double landingBar(double done, unsigned expected)
{
    const double e = std::max(static_cast<double>(expected), 1.0);
    const double d = std::max(done, 0.0);
    if (d <= e)
        return 0.8 * d / e;
    // Past the expected count, each whole extra pass halves the remaining 0.2 and a part of a pass
    // moves linearly. With 4 expected, 4.5 passes give 0.85, 5 give 0.9 and 6 give 0.95.
    double c = d - e;
    double s = 0.2;
    // The test on `s` ends the loop for huge counts once the halving has underflowed to zero.
    while (c >= 1 && s > 0) {
        c -= 1;
        s /= 2;
    }
    return 1 - (1 - c / 2) * s;
}

config::Rule4BarWeights rule4BarWeights(toml::embedded::View engine)
{
    const toml::embedded::View t = engineNode(engine, "progress.master.rule4");
    // The range is checked before the cast, because converting a double outside the integer's
    // range is undefined. 3.9 becomes 3; a non-finite or too large value becomes 0.
    const auto count = [&](const char* key) {
        const double v = t.find(key).value();
        return std::isfinite(v) && std::fabs(v) < 2147483648.0 ? static_cast<std::int32_t>(std::trunc(v)) : 0;
    };
    config::Rule4BarWeights w;
    w.convertWeight = t.find("convertWeight").value();
    w.saturationPassWeight = t.find("saturationPassWeight").value();
    w.statisticsWeight = t.find("statisticsWeight").value();
    w.wholePassWeight = t.find("wholePassWeight").value();
    w.replayPassWeight = t.find("replayPassWeight").value();
    w.tailWeight = t.find("tailWeight").value();
    w.passRenderShare = t.find("passRenderShare").value();
    w.deliveryRenderWeight = t.find("deliveryRenderWeight").value();
    w.deliveryCheckWeight = t.find("deliveryCheckWeight").value();
    w.saturationPasses = count("saturationPasses");
    w.landingPasses = count("landingPasses");
    w.deliveryReserve = t.find("deliveryReserve").value();
    w.impactReadShare = t.find("impactReadShare").value();
    w.approachProbes = t.find("approachProbes").value();
    return w;
}

// Spreads the way from `from` to `to` over what was left of the bar when the goal was set. From 0
// toward 100, value 50 shows 0.5; if the goal then moves to 200, value 125 is halfway from 50 to
// 200 and shows 0.75. `start` counts at the first call only.
std::pair<double, double> ExpectedBar::at(double start, double value, double goal)
{
    if (!started) {
        started = true;
        base = shown = std::clamp(start, 0.0, 1.0);
        from = 0;
        to = goal;
    } else if (goal != to) {
        // A moved goal starts a new stretch at the shown fraction and last value, so the bar does
        // not jump.
        base = shown;
        from = last;
        to = goal;
    }
    const double span = to - from;
    // A goal at or below the stretch's start counts as reached, which also avoids a division by
    // zero.
    const double f = span > 0 ? std::clamp((value - from) / span, 0.0, 1.0) : 1.0;
    // Keeps the bar from falling when the value drops.
    shown = std::max(shown, base + (1 - base) * f);
    last = value;
    return {shown, value};
}

} // namespace korvane::session::detail
