/*
 * Rejects landing settings that the solver could not work with, one group of fields at a time, and
 * stops at the first group that fails.
 */
#include "core/mastering/landing/LandingChecks.h"

#include <cmath>

namespace korvane::session::detail {

namespace {

bool finiteAtLeastZero(double v) { return std::isfinite(v) && v >= 0; }
// A NaN fails both comparisons and is rejected without a test of its own.
bool share(double q) { return q > 0 && q <= 1; }

} // namespace

bool landingSettingsFit(const LandingSettings& s, double inputGainDb, std::uint32_t passLimit)
{
    if (s.passes < 1 || s.passes > passLimit || s.passes > kWalkPassLimit)
        return false;
    // The input gain needs only to be finite by itself, but its sum with the reference gain must
    // stay within 60 dB: 50 and 20 fail at 70. The negated form also catches a sum that is not a
    // number.
    if (!std::isfinite(s.ceilingMarginDb) || s.ceilingMarginDb < 0 || s.ceilingMarginDb > 60
        || !std::isfinite(s.referenceGainDb) || std::fabs(s.referenceGainDb) > 60 || !std::isfinite(inputGainDb)
        || !(std::fabs(s.referenceGainDb + inputGainDb) <= 60))
        return false;
    if (!std::isfinite(s.targetLufs) || !std::isfinite(s.ceilingDbTp) || !finiteAtLeastZero(s.toleranceLu)
        || !finiteAtLeastZero(s.limiterSlopeBelow) || !std::isfinite(s.limiterSlopeSpacingDb)
        || !(s.limiterSlopeSpacingDb > 0) || !finiteAtLeastZero(s.tuningFloor) || !finiteAtLeastZero(s.truePeakAimDb)
        || s.traceBuckets < 1 || s.traceBuckets > 65536)
        return false;
    // Infinity passes here on purpose of the test: an infinite limiterBudgetDb is how
    // beginDecision learns that no budget applies.
    if (std::isnan(s.limiterBudgetDb) || std::isnan(s.firstBound) || std::isnan(s.secondBound)
        || std::isnan(s.furtherBound) || !share(s.firstQuantile) || !share(s.secondQuantile))
        return false;
    if (s.deliveryBits != 0 && s.deliveryBits != 16 && s.deliveryBits != 20 && s.deliveryBits != 24
        && s.deliveryBits != 32)
        return false;
    if (s.sourceGate && (s.sourceGateValues == nullptr || s.sourceGateCount == 0 || s.sourceGateStep == 0))
        return false;
    if (s.limiterBudgetDb < 0)
        return false;
    return std::isfinite(s.budgetResolutionDb) && s.budgetResolutionDb >= 0.05 && s.budgetResolutionDb <= 1;
}

} // namespace korvane::session::detail
