/*
 * Turns the counters of a master job into fractions a progress bar can show. The functions keep no
 * state of their own: they read one MasterProgressState snapshot, and what must last between calls
 * sits in the caller's ExpectedBar. The phase number picks the counter and the total it is
 * measured against. The delivery runs through phases 2 (feed), 3 (render), 4 (measure) and 25 (all
 * walked), which deliveryWalked counts as equal stages and deliveryBar weighs by the configured
 * weights.
 */
#include "core/master/MasterProgress.h"

#include <algorithm>

namespace korvane::session::detail {

using Solver = mastering::LandingDecision;

namespace {

// NaN also gives 0, because the comparison with 0 is false for it.
double clamp01(double x) { return x > 0.0 ? std::min(x, 1.0) : 0.0; }

/** num / den clamped to 0..1; 0 when den is 0. */
double share(std::uint64_t num, std::uint64_t den)
{
    return den == 0 ? 0.0 : clamp01(static_cast<double>(num) / static_cast<double>(den));
}

// The false flag marks a fraction that may not be shown, which differs from a valid 0.
std::pair<double, bool> invalid() { return {0.0, false}; }

/** A position over a total; 0 (valid) below one unit of total, invalid for a negative total. */
std::pair<double, bool> solverShare(double position, double total, bool capped)
{
    if (total < 0.0)
        return invalid();
    if (total < 1.0)
        return {0.0, true};
    const double f = position / total;
    if (f < 0.0)
        return invalid();
    // Uncapped, a position past its total gives more than 1; the input scan is read that way,
    // while the passes are held at 1.
    return {capped ? std::min(f, 1.0) : f, true};
}

std::pair<double, bool> clampedOf(std::uint64_t num, std::uint64_t den)
{
    if (den == 0)
        return invalid();
    return {share(num, den), true};
}

} // namespace

std::pair<double, bool> stepFraction(const MasterProgressState& s)
{
    switch (s.phase) {
    case 9:
        if (s.masterFrames == 0)
            return invalid();
        return {static_cast<double>(s.measuredFrames) / static_cast<double>(s.masterFrames), true};
    case 6: {
        // With differing rates the late crest render is measured against the converted length plus
        // its extra frames, otherwise against the master's own length.
        const std::uint64_t den = s.ratesDiffer ? s.deliveryFrames + s.lateCrestExtra : s.masterFrames;
        if (den == 0)
            return invalid();
        return {static_cast<double>(s.lateCrestRendered) / static_cast<double>(den), true};
    }
    case 0:
        if (s.solverState == Solver::scanInput)
            return solverShare(s.inputScanPosition, s.inputScanTotal, false);
        if (s.solverState == Solver::runPass || s.solverState == Solver::verifyFeed)
            return solverShare(s.passPosition, s.passTotal, true);
        return invalid();
    case 24:
        if (s.rule4Feeds)
            return clampedOf(s.feedPosition, s.deliveryFrames);
        if (s.rule4Begun && s.masterFrames + s.chainLatency > 0)
            return {static_cast<double>(s.rule4Taken) / static_cast<double>(s.masterFrames + s.chainLatency),
                    true};
        return invalid();
    case 1:
    case 2:
    case 3:
    case 4:
        if (!s.deliveryStageShown)
            return invalid();
        if (s.phase == 1)
            return clampedOf(s.asIsCopied, s.deliveryFrames);
        if (s.phase == 2)
            return clampedOf(s.feedPosition, s.deliveryFrames);
        return clampedOf(s.phase == 3 ? s.renderPosition : s.deliveryMeasured, s.masterFrames);
    default:
        return invalid();
    }
}

double deliveryWalked(const MasterProgressState& s, double& steps)
{
    // The feed stage counts only when the rates differ. Rendering then starts at 1 of 3 stages,
    // and at 0 of 2 when the rates are equal; a half-finished render is 1.5 of 3 or 0.5 of 2.
    steps = s.ratesDiffer ? 3.0 : 2.0;
    switch (s.phase) {
    case 2:
        return share(s.feedPosition, s.deliveryFrames);
    case 3:
        return steps - 2.0 + share(s.renderPosition, s.masterFrames);
    case 4:
        return steps - 1.0 + share(s.deliveryMeasured, s.masterFrames);
    case 25:
        return steps;
    default:
        return -1.0;
    }
}

double deliveryFraction(const MasterProgressState& s)
{
    if (s.kind == 1)
        return s.phase == 1 ? share(s.asIsCopied, s.deliveryFrames) : 0.0;
    double steps = 0.0;
    const double w = deliveryWalked(s, steps);
    if (w < 0.0)
        return 0.0;
    // A second render adds one whole delivery, so f runs on from 1 to 2 instead of falling back.
    // The two branches meet at 0.8: f = 0.5 gives 0.4, f = 1 gives 0.8 and f = 2 gives 1 - 0.1 =
    // 0.9.
    const double f = w / steps + (s.reRendered ? 1.0 : 0.0);
    return f <= 1.0 ? 0.8 * f : 1.0 - 0.2 / f;
}

double deliveryBar(const MasterProgressState& s, const config::Rule4BarWeights& w, ExpectedBar& memory, double floor)
{
    if (s.kind == 1)
        return std::max(floor, s.phase == 1 ? share(s.asIsCopied, s.deliveryFrames) : 0.0);
    if (!s.deliveryStageShown)
        return std::max(floor, deliveryFraction(s));
    // Equal rates take the conversion weight out of both the position and the sum, so the render
    // starts at 0.
    const double c = s.ratesDiffer ? w.convertWeight : 0.0;
    const double r = w.deliveryRenderWeight, k = w.deliveryCheckWeight;
    const double g = c + r + k;
    double d = 0.0;
    switch (s.phase) {
    case 2:
        d = c * share(s.feedPosition, s.deliveryFrames);
        break;
    case 3:
        d = c + r * share(s.renderPosition, s.masterFrames);
        break;
    case 4:
        d = c + r + k * share(s.deliveryMeasured, s.masterFrames);
        break;
    case 25:
        d = g;
        break;
    default:
        break;
    }
    const double done = (g > 0.0 ? d / g : 0.0) + (s.reRendered ? 1.0 : 0.0);
    // The reserve is counted in whole deliveries. With a reserve of 0.25, a finished first
    // delivery stands at 1 of 1.25, which leaves room if a second render follows.
    const double total = (s.reRendered ? 2.0 : 1.0) + w.deliveryReserve;
    return memory.at(floor, done, total).first;
}

double lateCrestFraction(const MasterProgressState& s, const config::Rule4BarWeights& w)
{
    // Phase 6 fills the bar up to this share, phase 7 holds it there and phase 8 fills the rest.
    // With a share of 0.4, half the blocks scanned gives 0.4 + 0.6 * 0.5 = 0.7.
    const double share0 = w.impactReadShare;
    switch (s.phase) {
    case 5:
        return 0.0;
    case 6: {
        const std::uint64_t den = s.deliveryFrames + s.lateCrestExtra;
        return den == 0 ? 0.0 : share0 * share(s.lateCrestRendered, den);
    }
    case 7:
        return share0;
    case 8:
        // Without blocks there is nothing to scan, so the measurement counts as done and the
        // division by zero is avoided.
        if (s.lateCrestBlocks == 0)
            return 1.0;
        return share0 + (1.0 - share0) * std::min(static_cast<double>(s.lateCrestBlocksScanned) /
                                                      static_cast<double>(s.lateCrestBlocks),
                                                  1.0);
    default:
        return 1.0;
    }
}

} // namespace korvane::session::detail
