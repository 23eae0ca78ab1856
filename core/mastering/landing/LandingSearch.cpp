/*
 * Works out the gain and limiter ceiling of the next pass from the passes already recorded. It
 * thinks in push, the gain minus the ceiling: nextGains estimates how loudness follows push, steps
 * towards the target, and lets the budget steps lower that push when a limiter budget applies.
 * recordBudgetExcess has to run for a pass before those steps, since they search budgetExcess. The
 * secant point, the pivot and the halving count carry over from call to call.
 */
#include "core/mastering/landing/LandingDecision.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLn2 = 0.6931471805599453;

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

/** The smaller of two values, where a NaN yields the other one. */
double minOf(double a, double b)
{
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return std::min(a, b);
}

} // namespace

std::pair<bool, double> LandingDecision::recordBudgetExcess(SolvePassRecord& record)
{
    const WindowSummary& s = passGated_.head;
    double reading = kNaN;
    if (s.valid != 0) {
        switch (settings.budgetKind) {
        case 0: reading = s.mean; break;
        case 1: reading = s.p95; break;
        case 3: reading = s.quantile; break;
        default: reading = s.max; break;
        }
    }
    const double excess = reading - settings.limiterBudgetDb;
    // Slots are numbered from 1: the pass in records[i] has its excess in budgetExcess[i + 1], an
    // offset the searches below rely on.
    if (passCount >= 1 && passCount <= kRecords)
        budgetExcess[static_cast<std::size_t>(passCount)] = excess;
    if (excess > 0)
        record.flags |= 2;
    return {!(excess > 0), excess};
}

// Shifts the last ceiling by the distance between the measured true peak and the aim just under
// the limit. With a limit of -1, an aim of 0.05, a last ceiling of -1.5 and a peak of -1.5, the
// next ceiling is -1.05.
double LandingDecision::nextLimiterCeiling() const
{
    const SolvePassRecord& last = records[static_cast<std::size_t>(std::max(passCount - 1, 0))];
    const double c = settings.ceilingDbTp;
    const double p = last.truePeakDb;
    const double l = last.ceilingAimDb;
    const double cap = clampTo(c, -60, 60);
    const double candidate = l + clampTo(c - settings.truePeakAimDb - p, -24, 24);
    // The argument order matters: with a NaN peak the candidate is NaN and std::min returns cap.
    double result = candidate < -60 ? -60 : std::min(cap, candidate);
    // After an overshoot the ceiling drops by at least the overshoot plus 0.05 dB, even if
    // truePeakAimDb is smaller than that.
    if (p > c) {
        const double bound = std::max(l - clampTo(p - c, 0, 24) - 0.05, -60.0);
        result = std::min(result, bound);
    }
    return result;
}

void LandingDecision::nextGains(bool measured)
{
    const SolvePassRecord& last = records[static_cast<std::size_t>(std::max(passCount - 1, 0))];
    const double g = last.gainDb;
    const double l = last.ceilingAimDb;
    // With no usable loudness, the gain is raised until the sample peak would reach -20 dBFS, by
    // 48 dB at most and never downwards. A peak of -50 gives +30 dB.
    if (!measured) {
        const double peak = passReadings_ != nullptr ? passReadings_->samplePeakDbFs : -200.0;
        nextGainDb = clampTo(g + clampTo(-20 - peak, 0, 48), -60, 60);
        nextCeilingDb = l;
        return;
    }
    const double ceiling = nextLimiterCeiling();
    const double x = g - l;
    const double y = landedLufs - l;

    const double prior = settings.curveB;
    double m = (std::isfinite(prior) && prior > 0 && prior <= 1) ? prior : 1.0;
    // The slope through the previous and the current point replaces the prior. Pushes 6 and 8 with
    // levels -16 and -14.4 give 0.8; nearly equal pushes are skipped to avoid dividing by almost
    // nothing.
    if (secantValid && std::fabs(x - secantPush) > 1e-8) {
        const double s = (y - secantLevel) / (x - secantPush);
        if (std::isfinite(s) && s > 0 && s <= 1.2)
            m = s;
    }
    m = clampTo(m, 0.01, 1);

    // u is the loudness still missing at the new ceiling, v the push that should supply it. Target
    // -14, ceiling -1 and y -15 give u = 2, and a slope of 0.8 gives v = 2.5.
    const double u = clampTo(settings.targetLufs - ceiling - y, -24, 24);
    double v = clampTo(u / m, -24, 24);
    if (settings.maxMode && u < 0 && m < 1) {
        // While the limiter still reduces, each dB of push taken away gives back loudness at a
        // slope rising from m to 1 over its w dB of reduction; beyond that the slope is 1.
        const double w = last.limiterP95Db;
        const double lose = -u;
        double drop = 0;
        if (w > 0) {
            // c is the loudness given back once all w dB of reduction are gone. With w = 4 and m =
            // 0.5 it is 3, so losing 5 dB takes a drop of 6, while losing 1 dB takes about 1.66
            // from the quadratic, less than the 2 of a constant slope. The m < 1 test keeps k
            // above zero.
            const double c = 0.5 * w * (1 + m);
            if (lose >= c) {
                drop = lose - c + w;
            } else {
                const double k = (1 - m) / w;
                drop = (std::sqrt(m * m + 2 * k * lose) - m) / k;
            }
        } else {
            drop = lose / m;
        }
        v = std::max(v, -drop);
    }

    double next = x + v;
    if (!secantValid && overshoot && v != 0)
        next += v > 0 ? settings.curveA : -settings.curveA;
    overshoot = false;

    if (below.present && above.present && above.gainDb - below.gainDb > 0.002 && l == ceiling
        && below.ceilingDb == l && above.ceilingDb == l) {
        // Keeps the step 0.001 dB inside the bracket, so no pass repeats either end. The gap test
        // above guarantees lo stays below the upper end.
        const double lo = below.gainDb - l + 0.001;
        const double hi = std::min(above.gainDb - l - 0.001, next);
        next = next < lo ? lo : hi;
    }

    if (!budgetApplies)
        pendingKind = (below.present && above.present) ? bracketedStep : plainStep;
    else
        next = settings.maxMode ? budgetStepMax(next, v) : budgetStepPlain(next, v);

    secantValid = true;
    secantPush = x;
    secantLevel = y;
    nextGainDb = clampTo(next + ceiling, -60, 60);
    nextCeilingDb = ceiling;
}

void LandingDecision::restartGains(bool measured, double excessDb, double correctionDb)
{
    const SolvePassRecord& last = records[static_cast<std::size_t>(std::max(passCount - 1, 0))];
    const double before = pushOf(last);
    nextGains(measured);
    // nextGains has just stored this pass as a secant point; clearing the flag makes the next step
    // start from the prior slope again.
    secantValid = false;
    double push = nextGainDb - nextCeilingDb;
    // Near or over the budget, the push is also held to what the excess allows. A push of 8 with
    // 0.5 excess and 0.25 resolution gives at most 7.375.
    if (budgetApplies && std::isfinite(excessDb) && excessDb > -1)
        push = std::min(push, before - excessDb - 0.5 * settings.budgetResolutionDb);
    nextGainDb = clampTo(nextCeilingDb + push - correctionDb, -60, 60);
}

// Returns an index into records, or -1 when no pass is over budget. A NaN excess does not count,
// and of equal pushes the earliest wins.
int LandingDecision::overBudgetWithSmallestPush(bool skipReference) const
{
    int found = -1;
    for (int i = 0; i < passCount; ++i) {
        const SolvePassRecord& r = records[static_cast<std::size_t>(i)];
        if (skipReference && r.kind == peakReference)
            continue;
        if (!(budgetExcess[static_cast<std::size_t>(i + 1)] > 0))
            continue;
        if (found < 0 || pushOf(r) < pushOf(records[static_cast<std::size_t>(found)]))
            found = i;
    }
    return found;
}

double LandingDecision::budgetStepMax(double proposedPush, double /*step*/)
{
    const int b = overBudgetWithSmallestPush(false);
    if (b < 0)
        return minOf(proposedPush, budgetStepUp());
    const double pushB = pushOf(records[static_cast<std::size_t>(b)]);
    const double excessB = budgetExcess[static_cast<std::size_t>(b + 1)];
    // Written as a negated equality so that a NaN pivotPush also counts as a new pivot and resets
    // the halvings.
    if (!(pivotPush == pushB)) {
        pivotPush = pushB;
        halvings = 0;
    }

    int e = -1;
    for (int i = 0; i < passCount; ++i) {
        const SolvePassRecord& r = records[static_cast<std::size_t>(i)];
        const double ex = budgetExcess[static_cast<std::size_t>(i + 1)];
        // The lower side must be within both the budget and the true-peak limit, and lie below the
        // pivot.
        if (!std::isfinite(ex) || ex > 0 || !(r.truePeakDb <= settings.ceilingDbTp) || !(pushOf(r) < pushB))
            continue;
        if (e < 0 || pushOf(r) > pushOf(records[static_cast<std::size_t>(e)]))
            e = i;
    }

    const double resolution = settings.budgetResolutionDb;
    double proposal = 0;
    if (e < 0) {
        pendingKind = budgetExtrapolation;
        int h = -1;
        for (int i = 0; i < passCount; ++i) {
            const SolvePassRecord& r = records[static_cast<std::size_t>(i)];
            if (!(budgetExcess[static_cast<std::size_t>(i + 1)] > 0) || !(pushOf(r) > pushB + 1e-6))
                continue;
            if (h < 0 || pushOf(r) < pushOf(records[static_cast<std::size_t>(h)]))
                h = i;
        }
        double k = kNaN;
        if (h >= 0)
            k = (budgetExcess[static_cast<std::size_t>(h + 1)] - excessB)
                / (pushOf(records[static_cast<std::size_t>(h)]) - pushB);
        // The excess per dB of push is kept to 0.2..2, or taken as 0.75 without a second
        // over-budget pass. Pivot 8, excess 0.6 and resolution 0.25 then give 7.075.
        k = std::isfinite(k) ? clampTo(k, 0.2, 2) : 0.75;
        proposal = minOf(pushB - resolution, pushB - excessB / k - 0.5 * resolution);
    } else {
        // False position with the over-budget side's excess halved after every step that kept
        // the same pivot (Illinois), so the bracket cannot stall on one side.
        const SolvePassRecord& pass = records[static_cast<std::size_t>(e)];
        const double pushE = pushOf(pass);
        const double excessE = budgetExcess[static_cast<std::size_t>(e + 1)];
        const double scaled = excessB / static_cast<double>(1 << std::min(halvings, 8));
        // With pushes 6 and 8 and excesses -0.4 and 0.8 this gives about 6.67; after one halving
        // it gives 7, closer to the pivot. The divisor stays positive because excessE is at most
        // 0.
        double t = pushE - excessE / (scaled - excessE) * (pushB - pushE);
        pendingKind = bracketedStep;
        if (resolution >= t - pushE && pass.kind != peakReference) {
            pendingKind = budgetResolution;
            // Probes just under one resolution step above the lower pass. If that probe is over
            // budget, the lower pass falls within the distance budgetStopReached accepts.
            t = pushE + resolution - 0.01;
        }
        ++halvings;
        const double d = 0.05 * (pushB - pushE);
        proposal = clampTo(t, pushE + d, pushB - d);
    }
    return minOf(proposedPush, proposal);
}

double LandingDecision::budgetStepPlain(double proposedPush, double /*step*/)
{
    const int b = overBudgetWithSmallestPush(false);
    if (b < 0)
        return proposedPush;
    const double pushB = pushOf(records[static_cast<std::size_t>(b)]);
    const double excessB = budgetExcess[static_cast<std::size_t>(b + 1)];
    int e = -1;
    for (int i = 0; i < passCount; ++i) {
        const SolvePassRecord& r = records[static_cast<std::size_t>(i)];
        const double ex = budgetExcess[static_cast<std::size_t>(i + 1)];
        if (!std::isfinite(ex) || ex > 0 || !(pushOf(r) < pushB))
            continue;
        if (e < 0 || pushOf(r) > pushOf(records[static_cast<std::size_t>(e)]))
            e = i;
    }
    double proposal = 0;
    if (e < 0) {
        // With no pass inside the budget, it backs off by three times the excess, and by at least
        // 1 dB.
        proposal = pushB - std::max(3 * excessB, 1.0);
    } else {
        const double pushE = pushOf(records[static_cast<std::size_t>(e)]);
        const double excessE = budgetExcess[static_cast<std::size_t>(e + 1)];
        // Interpolates to zero excess but stays in the middle 60 percent of the bracket, so each
        // step shrinks it noticeably. Pushes 6 and 8 with excesses -0.5 and 1.5 give 6.5.
        proposal = pushE + (pushB - pushE) * clampTo(-excessE / (excessB - excessE), 0.2, 0.8);
    }
    if (proposedPush > proposal)
        pendingKind = e >= 0 ? bracketedStep : budgetExtrapolation;
    return minOf(proposedPush, proposal);
}

// Limits how far the push may rise while no pass is over budget. Infinity means no limit, as with
// an infinite budget or no finite excess.
double LandingDecision::budgetStepUp() const
{
    const double budget = settings.limiterBudgetDb;
    if (!(budget > 0) || !std::isfinite(budget))
        return kInf;
    int b = -1;
    int c = -1;
    for (int i = 0; i < passCount; ++i) {
        const double ex = budgetExcess[static_cast<std::size_t>(i + 1)];
        if (!std::isfinite(ex) || ex > 0)
            continue;
        const double push = pushOf(records[static_cast<std::size_t>(i)]);
        if (b < 0 || push > pushOf(records[static_cast<std::size_t>(b)])) {
            // The former best becomes the runner-up, so b and c end as the two largest pushes
            // within budget.
            c = b;
            b = i;
        } else if (c < 0 || push > pushOf(records[static_cast<std::size_t>(c)])) {
            c = i;
        }
    }
    if (b < 0)
        return kInf;
    const double pushB = pushOf(records[static_cast<std::size_t>(b)]);
    const double excessB = budgetExcess[static_cast<std::size_t>(b + 1)];
    const double reading = std::max(0.01, std::min(budget, budget + excessB));
    // The floor of 0.01 on reading keeps the logarithm finite. A budget of 3 and a reading of 2
    // allow about 1.27 dB more push.
    double proposal = pushB + (budget - reading) + math::log2(budget / reading) * kLn2 / 2 + 0.0625;
    if (c >= 0) {
        const double pushC = pushOf(records[static_cast<std::size_t>(c)]);
        const double excessC = budgetExcess[static_cast<std::size_t>(c + 1)];
        // The line through both passes to zero excess can lower the limit further; it needs
        // distinct pushes and an excess that grows with push.
        if (pushB - pushC > 1e-6 && excessB > excessC)
            proposal = std::min(proposal, pushB - (pushB - pushC) * excessB / (excessB - excessC) + 0.0625);
    }
    return proposal;
}

} // namespace korvane::mastering
