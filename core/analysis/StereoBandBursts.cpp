#include "core/analysis/StereoBandBursts.h"

#include <cmath>

namespace korvane::analysis {

bool StereoBandBursts::parametersAccepted(const StereoBandBurstsParams& p, std::int32_t channels, double rate)
{
    if (channels < 1 || channels > 16 || !(rate >= 8000.0 && rate <= 768000.0))
        return false;
    if (static_cast<std::uint32_t>(p.eventCapacity) > 16777216u)
        return false;
    if (!(p.hopMs >= 1.0 && p.hopMs <= 1000.0))
        return false;
    if (!(p.hopMs <= p.baselineMs && p.baselineMs <= 65536000.0))
        return false;
    if (!(p.enterDb > 0.0 && p.enterDb <= 200.0) || !(p.exitDb >= 0.0 && p.exitDb <= p.enterDb))
        return false;
    const float low = static_cast<float>(p.bandLowHz);
    const float high = static_cast<float>(p.bandHighHz);
    if (!(p.bandLowHz >= 1.0 && p.bandLowHz < p.bandHighHz) || !(low >= 1.0f && low < high))
        return false;
    if (!(static_cast<double>(high) <= 0.49 * rate))
        return false;
    if (std::llround(rate * p.hopMs / 1000.0) < 1)
        return false;
    const long long baselineHops = std::llround(p.baselineMs / p.hopMs);
    return baselineHops >= 1 && baselineHops <= 65536;
}

} // namespace korvane::analysis
