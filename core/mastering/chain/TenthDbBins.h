#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace korvane::mastering {

/** The 95th percentile of reductions counted in bins of 0.1 dB (bin k holds k x 0.1 dB up to
    (k + 1) x 0.1 dB): the top of the first bin where the running count reaches ceil(0.95 n),
    n the counts of all bins; N x 0.1 dB when no bin reaches it, -1 with nothing counted. */
template <typename Count, std::size_t N>
double tenthDbBinsP95(const std::array<Count, N>& bins)
{
    std::uint64_t total = 0;
    for (const Count c : bins)
        total += static_cast<std::uint64_t>(c > 0 ? c : 0);
    if (total == 0)
        return -1.0;
    const auto wanted = static_cast<std::uint64_t>(std::ceil(0.95 * static_cast<double>(total)));
    std::uint64_t running = 0;
    for (std::size_t bin = 0; bin < N; ++bin) {
        running += static_cast<std::uint64_t>(bins[bin] > 0 ? bins[bin] : 0);
        if (running >= wanted)
            return static_cast<double>(bin + 1) * 0.1;
    }
    return static_cast<double>(N) * 0.1;
}

} // namespace korvane::mastering
