#include "core/analysis/HumDetector.h"

#include <cmath>

namespace korvane::analysis {

namespace {

// A bin index from a real position, clamped to low..high; `otherwise` when it is not finite.
std::int32_t clampedBin(double position, std::int64_t low, std::int64_t high, std::int64_t otherwise)
{
    if (!std::isfinite(position))
        return static_cast<std::int32_t>(otherwise);
    if (position < static_cast<double>(low))
        return static_cast<std::int32_t>(low);
    if (position > static_cast<double>(high))
        return static_cast<std::int32_t>(high);
    return static_cast<std::int32_t>(position);
}

bool parametersAccepted(const HumParameters& p, double rate)
{
    return rate >= 8000.0 && rate <= 768000.0 && p.toleranceHz > 0.0 && p.toleranceHz <= 100000.0
           && p.toleranceHz <= p.wanderHz && p.wanderHz <= 100000.0 && p.guardHz > 0.0
           && p.guardHz < p.neighbourhoodHz && p.neighbourhoodHz <= 100000.0
           && p.harmonicToleranceBins > 0.0 && p.harmonicToleranceBins <= 1000000.0
           && std::isfinite(p.quietDb) && std::isfinite(p.minProminenceDb) && std::isfinite(p.floorDb)
           && p.harmonicCount >= 1 && p.harmonicCount <= 64 && p.minStretchFrames >= 1
           && p.minStretchFrames <= 1048576 && p.stretchCapacity <= 1048576 && p.traceCapacity <= 1048576;
}

} // namespace

HumPlan HumDetector::plan(const HumParameters& p, double rate)
{
    const HumPlan invalid;
    if (!parametersAccepted(p, rate))
        return invalid;

    std::int32_t order = p.fftOrder;
    if (order == 0)
    {
        order = 22;
        for (std::int32_t o = 4; o <= 21; ++o)
            if (rate / static_cast<double>(std::int64_t{1} << o) <= 0.37037037037037035)
            {
                order = o;
                break;
            }
    }
    if (order < 4 || order > 22)
        return invalid;
    HumPlan plan;
    plan.order = order;
    plan.fftSize = std::int64_t{1} << order;
    const std::int64_t n = plan.fftSize;
    plan.binHz = rate / static_cast<double>(n);
    if (!(plan.binHz >= 0.01))
        return invalid;
    plan.hop = p.hop == 0 ? n / 2 : p.hop;
    if (plan.hop < 1 || plan.hop > n)
        return invalid;
    plan.bins = n / 2 + 1;
    plan.firstBin = 2;

    const double binHz = plan.binHz;
    const std::int64_t lastInner = n / 2 - 1;
    plan.mainsHarmonics = p.harmonicCount < 3 ? 2 : p.harmonicCount;
    const double reach = p.harmonicToleranceBins * binHz
                         + static_cast<double>(plan.mainsHarmonics) * (p.toleranceHz + 60.0) + p.neighbourhoodHz + binHz;
    plan.topBin = clampedBin(std::ceil(reach / binHz), 2, lastInner, lastInner);
    if (plan.topBin < 5)
        return invalid;
    plan.usableBins = plan.topBin - 1;

    const double v = p.wanderHz + p.neighbourhoodHz + binHz;
    plan.lowSearchBin = clampedBin(std::floor((50.0 - v) / binHz), 2, plan.topBin, plan.topBin);
    plan.highSearchBin = clampedBin(std::ceil((v + 120.0) / binHz), 2, plan.topBin, plan.topBin);
    if (!(plan.lowSearchBin + 2 < plan.highSearchBin))
        return invalid;
    plan.searchBins = plan.highSearchBin - plan.lowSearchBin + 1;

    plan.wanderBins = clampedBin(std::ceil(p.wanderHz / binHz), 1, lastInner, lastInner);
    plan.neighbourhoodBins = clampedBin(std::ceil(p.neighbourhoodHz / binHz), 2, lastInner, lastInner);
    plan.guardBins = clampedBin(std::ceil(p.guardHz / binHz), 1, lastInner, lastInner);
    plan.noiseBins = plan.neighbourhoodBins - plan.guardBins;
    if (plan.noiseBins <= 3)
        return invalid;
    plan.mainsIntervalCapacity = 2 * plan.mainsHarmonics;
    plan.valid = true;
    return plan;
}

} // namespace korvane::analysis
