/*
 * Walks the chain's clipper histogram twice: down from the top bin to find the loud part, then
 * back up through it for the lowest and the median ratio.
 */
#include "core/mastering/clipper/ClipperLoudLevels.h"

#include <algorithm>
#include <cmath>

namespace korvane::mastering {

bool clipperLoudLevels(const MasteringChain& chain, double share, ClipperLoudLevels& out)
{
    if (!chain.prepared || !chain.topology.clipper || !chain.clipper.prepared || !(share > 0 && share <= 1))
        return false;
    const auto& bins = chain.clipperLevels.bins;
    std::uint64_t total = 0;
    for (const auto& b : bins)
        total += b.count;
    if (total == 0)
        return false;
    // Rounded up: a share of 0.25 of 10 blocks asks for 3. Whole bins are taken, so top counts of
    // 1 and 4 give a loud part of 5.
    const auto target =
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(share * static_cast<double>(total))));
    // From the top bin down until the loud part holds the target.
    std::int32_t lowestBin = ClipperLevelHistogram::binCount;
    std::uint64_t loud = 0;
    while (lowestBin > 0 && loud < target)
        loud += bins[static_cast<std::size_t>(--lowestBin)].count;

    ClipperLoudLevels r;
    r.total = total;
    r.loud = loud;
    r.gain = MasteringChain::clipperLinearGain(chain);
    const std::uint64_t half = (loud + 1) / 2;
    bool anyLevel = false, medianFound = false;
    std::uint64_t running = 0;
    for (std::int32_t i = lowestBin; i < ClipperLevelHistogram::binCount; ++i) {
        const auto& b = bins[static_cast<std::size_t>(i)];
        if (b.count == 0)
            continue;
        const double least = static_cast<double>(b.minRatio);
        if (!anyLevel || least < r.lowest)
            r.lowest = least;
        anyLevel = true;
        running += b.count;
        if (!medianFound && running >= half) {
            // Bins run by input level, so this is the mean ratio of the bin holding the middle
            // block, not a median of ratios: with 5 loud blocks, it is the bin holding the third
            // from below.
            r.median = b.ratioSum / static_cast<double>(b.count);
            medianFound = true;
        }
    }
    out = r;
    return true;
}

} // namespace korvane::mastering
