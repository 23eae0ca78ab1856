/*
 * Estimates the clipper's gain from its settings and its level histogram, without running audio or
 * changing the chain. One method gives the gain implied by the slope of the applied curve. The
 * other finds a typical loud bin and the highest occupied bin, evaluates the applied and the
 * proposed curve at both, and scales the ratio recorded in the typical bin by the change between
 * them.
 */
#include "core/mastering/chain/MasteringChain.h"

#include "core/mastering/clipper/ClipperCurve.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

double MasteringChain::clipperLinearGain(const MasteringChain& chain)
{
    if (!chain.topology.clipper)
        return 1.0;
    const ClipperCurve curve = ClipperCurve::configure(chain.applied.clipper);
    const float s = ClipperCurve::slope(curve);
    const auto mix = static_cast<double>(curve.mix);
    // The wet share and the dry share are summed before outputGain scales both. With slope 2,
    // autoCompGain 0.8, mix 0.5 and outputGain 1 this gives 2 * 0.4 + 0.5 = 1.3.
    return (static_cast<double>(s) * (mix * static_cast<double>(curve.autoCompGain)) + (1.0 - mix)) *
           curve.outputGain;
}

bool MasteringChain::clipperChangeDb(const MasteringChain& chain, const ClipperParams& other, double q,
                                     double& reductionDb, double& medianChangeDb, double& topChangeDb)
{
    // Written as a negated range test so that a NaN q is refused too. No false return touches the
    // three outputs.
    if (!(q > 0.0 && q <= 1.0) || !chain.topology.clipper)
        return false;
    const auto& bins = chain.clipperLevels.bins;
    constexpr std::int32_t last = ClipperLevelHistogram::binCount - 1;
    std::uint64_t total = 0;
    for (const auto& b : bins)
        total += b.count;
    if (total == 0)
        return false;
    auto k = static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(total)));
    if (k < 1)
        k = 1;

    // The quantile bin, counted from the top.
    std::int32_t bq = 0;
    std::uint64_t cq = 0;
    // Bins are taken whole, so cq may overshoot k. With counts 1, 3, 6 from the top and q = 0.25,
    // k is 3 and the walk stops at the second bin with cq = 4; half is then 2, and that same bin
    // becomes the median.
    for (std::int32_t n = last; n >= 0; --n)
    {
        cq += bins[static_cast<std::size_t>(n)].count;
        bq = n;
        if (cq >= k)
            break;
    }

    // The median of the blocks at or above the quantile bin.
    const std::uint64_t half = (cq + 1) / 2;
    std::int32_t bm = -1;
    std::uint64_t running = 0;
    for (std::int32_t n = bq; n <= last; ++n)
    {
        const std::uint32_t count = bins[static_cast<std::size_t>(n)].count;
        if (count == 0)
            continue;
        const bool below = running < half;
        running += count;
        if (below && running >= half)
        {
            bm = n;
            break;
        }
    }
    if (bm < 0)
        return false;
    std::int32_t bt = 0;
    for (std::int32_t n = last; n > 0; --n)
        if (bins[static_cast<std::size_t>(n)].count != 0)
        {
            bt = n;
            break;
        }

    const float level = ClipperLevelHistogram::centre(bm);
    const float top = ClipperLevelHistogram::centre(bt);
    const ClipperCurve a = ClipperCurve::configure(chain.applied.clipper);
    const ClipperCurve b = ClipperCurve::configure(other);
    const auto ratio = [](const ClipperCurve& c, float x) {
        return static_cast<double>(ClipperCurve::stageCurve(c, x)) / static_cast<double>(x);
    };
    const double gA = ratio(a, level);
    const double gB = ratio(b, level);
    const auto& median = bins[static_cast<std::size_t>(bm)];
    // The median search skips empty bins, so this count is never zero.
    const double mean = median.ratioSum / static_cast<double>(median.count);
    const double tA = ratio(a, top);
    const double tB = ratio(b, top);
    if (!(gA > 0.0 && gB > 0.0 && mean > 0.0 && tA > 0.0 && tB > 0.0))
        return false;

    topChangeDb = 20.0 * korvane::math::log10(tB / tA);
    const auto mixB = static_cast<double>(b.mix);
    // Same formula as clipperLinearGain, applied to the proposed settings; the two must change
    // together.
    const double linB =
        (static_cast<double>(ClipperCurve::slope(b)) * (static_cast<double>(b.autoCompGain) * mixB) + (1.0 - mixB)) *
        b.outputGain;
    // The recorded mean is rescaled by gB / gA to predict the ratio under the proposed settings.
    // With mean 0.5, gA 0.8, gB 0.4 and linB 1 the prediction is 0.25, a reduction of about 12 dB.
    reductionDb = std::max(0.0, 20.0 * korvane::math::log10(linB / ((mean * gB) / gA)));
    medianChangeDb = 20.0 * korvane::math::log10(gB / gA);
    return true;
}

} // namespace korvane::mastering
