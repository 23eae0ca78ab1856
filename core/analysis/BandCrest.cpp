#include "core/analysis/BandCrest.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::analysis {

namespace {

constexpr std::uint64_t kMostHops = 268435455;
constexpr std::uint64_t kScratchPerChannel = 4096;

} // namespace

BandCrestPlan BandCrest::plan(std::uint32_t channels, std::uint64_t frames,
                              const BandCrestParams& params, double rate)
{
    BandCrestPlan refused;
    if (!(rate >= 8000.0 && rate <= 768000.0) || channels < 1 || channels > 16 ||
        frames > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return refused;
    if (!(params.hopMs >= 10.0 && params.hopMs <= 10000.0) || params.blockHops < 1 ||
        params.blockHops > 64)
        return refused;

    const double lim = 4.0 * rate * 0.49;
    const auto& e = params.bandEdgesHz;
    for (double edge : e)
        if (!std::isfinite(edge))
            return refused;
    if (!(e[0] > 0.0 && e[0] <= lim && e[0] < e[1] && e[1] <= lim && e[1] < e[2] && e[2] <= lim))
        return refused;

    const long long hop = std::max(1LL, std::llround(rate * 0.01)) *
                          std::max(1LL, std::llround(params.hopMs / 10.0));
    if (hop < 1 || hop > std::numeric_limits<std::int32_t>::max())
        return refused;
    const std::uint64_t hops = frames / static_cast<std::uint64_t>(hop);
    if (hops > kMostHops)
        return refused;

    BandCrestPlan p;
    p.ok = true;
    p.hopFrames = static_cast<std::int32_t>(hop);
    p.capacity = hops + 1;
    p.plainCapacity = hops + 1;
    p.recordValues = 10 * hops + 10;
    p.scratchFloats = channels * kScratchPerChannel;
    p.channels = static_cast<std::int32_t>(channels);
    return p;
}

} // namespace korvane::analysis
