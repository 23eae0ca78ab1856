/*
 * Derives a landing's solver settings from the engine rules, or gives the reason it cannot. The
 * checks run from bad numbers over missing loudness to too great a distance, and the first failure
 * decides the status. Settings are filled only after all of them pass.
 */
#include "core/master/LandingOps.h"

#include <cmath>

namespace korvane::session {

namespace {

bool finiteNotNegative(double v)
{
    // NaN and infinity fail as well as negative values.
    return std::isfinite(v) && v >= 0;
}

} // namespace

LandingPlan LandingOps::plan(const config::Engine& engine, bool hasInputLoudness, double inputLufs,
                             double targetLufs, double ceilingDbTp, double rateA, double rateB)
{
    // Starts as badNumbers, so the first refusal can return it unchanged.
    LandingPlan out;
    const auto& landing = engine.landing;
    const double margin = engine.limiter.ceilingMarginDb;
    const double reference = engine.input.referenceLufs;
    const bool numbers = std::isfinite(targetLufs) && std::isfinite(ceilingDbTp) && std::isfinite(rateA) &&
                         rateA > 0 && std::isfinite(rateB) && rateB > 0 && landing.passes >= 1 &&
                         landing.passes <= 12 && finiteNotNegative(landing.toleranceLu) &&
                         finiteNotNegative(landing.truePeakAimDb) && finiteNotNegative(margin) &&
                         std::isfinite(reference);
    if (!numbers)
        return out;
    // A reading of exactly -120 is refused too.
    if (!hasInputLoudness || !std::isfinite(inputLufs) || !(inputLufs > -120)) {
        out.status = code(LandingPlanStatus::noInputLoudness);
        return out;
    }
    // A distance of exactly 60 still passes.
    if (!(std::fabs(reference - inputLufs) <= 60)) {
        out.status = code(LandingPlanStatus::inputTooFar);
        return out;
    }
    out.status = code(LandingPlanStatus::ok);
    auto& s = out.settings;
    s.targetLufs = targetLufs;
    s.ceilingDbTp = ceilingDbTp;
    s.toleranceLu = landing.toleranceLu;
    s.truePeakAimDb = landing.truePeakAimDb;
    s.passes = static_cast<std::uint32_t>(landing.passes);
    s.ceilingMarginDb = margin;
    // The way to the target is split at the reference: input -20, reference -18 and target -10
    // give 2 here and 8 below, together the full 10 dB.
    s.referenceGainDb = reference - inputLufs;
    s.targetOverReferenceDb = targetLufs - reference;
    s.planned = true;
    out.ceilingLessMarginDb = ceilingDbTp - margin;
    out.ratesDiffer = rateA != rateB;
    return out;
}

} // namespace korvane::session
