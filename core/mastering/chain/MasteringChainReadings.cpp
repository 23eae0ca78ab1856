/*
 * Reads a few figures off a mastering chain without changing it. Each reader first checks that the
 * chain is prepared and has the stage in question, and answers -1 when it does not, so callers
 * must test for a negative value before using the number.
 */
#include "core/mastering/chain/MasteringChain.h"
#include "core/mastering/chain/TenthDbBins.h"

#include <cmath>

namespace korvane::mastering {

namespace {

/** sqrt(b) / (sqrt(a) + sqrt(b)) for energies a and b that are not negative with a positive sum,
    else -1. */
double airShare(double a, double b)
{
    // Written as negated comparisons so that a NaN energy also lands here.
    if (!(a >= 0) || !(b >= 0) || !(a + b > 0))
        return -1.0;
    // Energies of 9 and 1 give 1 / (3 + 1) = 0.25.
    const double root = std::sqrt(b);
    const double denominator = std::sqrt(a) + root;
    return denominator > 0 ? root / denominator : -1.0;
}

bool hasStereoAir(const MasteringChain& chain)
{
    return chain.prepared && chain.topology.stereoAir;
}

} // namespace

double MasteringChain::limiterReductionP95(const MasteringChain& chain)
{
    if (!chain.prepared || !chain.topology.limiter)
        return -1.0;
    return tenthDbBinsP95(chain.limiter.clipHistogram);
}

double MasteringChain::stereoAirShareOne(const MasteringChain& chain)
{
    return hasStereoAir(chain) ? airShare(chain.midSide.midAirEnergy, chain.midSide.sideInAirEnergy) : -1.0;
}

double MasteringChain::stereoAirShareTwo(const MasteringChain& chain)
{
    return hasStereoAir(chain) ? airShare(chain.midSide.midAirEnergy, chain.midSide.sideOutAirEnergy) : -1.0;
}

} // namespace korvane::mastering
